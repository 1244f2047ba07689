/*
 * Runs the Friends tab as a state machine. update() first drops what belongs to an older sign-in,
 * then passes the message to the handle overload for its type, which changes the panel and returns
 * the requests to run. Answers return as messages with the stamp they were sent under, and
 * handlers check it before they touch any state. Sending a request and blocking take two requests
 * each, a nickname lookup and then the action, and hold `busy` across both. The other changes run
 * without `busy` and end in a reload of the lists.
 */
#include "ui/windows/settings_window/social/social_panel.h"

#include <atomic>

#include "base/every_alternative.h"
#include "ui/components/cloud_errors/cloud_errors.h"
#include "ui/windows/settings_window/social/requests.h"

namespace korvel::ui::settings_window::social {

namespace {

namespace m = message;
using P = SocialPanel;

// Ids start at 1 through the pre-increment, so a default Stamp, whose panel is 0, fits no panel.
std::atomic<std::uint64_t> panels_made{0};

// Compares with the ASCII blanks only: the result does not hang on the locale, and bytes of
// multi-byte UTF-8 characters are never taken for blanks.
bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string trimmed(std::string_view text) {
  while (!text.empty() && ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && ascii_space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// Load numbers start at 1, so the 0 here cannot be mistaken for a list load; current() leaves that
// field out.
Stamp action_stamp(const P& p) { return {p.id, p.auth_seen, 0}; }
bool current(const P& p, const Stamp& s) { return s.panel == p.id && s.auth == p.auth_seen; }
// With two refreshes of a new panel the friends loads are numbered 1 and 5; once 5 is the latest,
// the answer stamped 1 is dropped even if it comes last.
bool current_load(const P& p, const Stamp& s, std::uint64_t latest) { return current(p, s) && s.load == latest; }

// The lists, flows and lines of another sign-in go when the credential
// changes; the inputs stay, being the user's own typing.
void follow_credential(P& p) {
  const std::uint64_t now = p.handles.credentials.auth_generation();
  if (now == p.auth_seen) return;
  // From here on stamps of the former generation fail current(), so answers still under way cannot
  // refill the lists cleared below.
  p.auth_seen = now;
  p.friends.reset();
  p.incoming.reset();
  p.outgoing.reset();
  p.blocks.reset();
  p.received_transfers.reset();
  p.offered_transfers.reset();
  clear_feedback(p);
  // The running step's answer will be dropped as stale and so cannot free `busy` itself; left set,
  // it would refuse each later send and block.
  p.busy.reset();
  p.pending_unfriend.reset();
  p.confirm_block = false;
  p.needs_verification = false;
}

bool gone(const CloudStatus& result) { return !result && result.error().is<CloudError::NotFoundOrNoAccess>(); }

// After a change the lists reload, whatever the answer: a failure is shown
// beside what the service now holds (a lost answer may have done the work,
// a row already gone leaves). Only the verification prompt replaces them.
Task reload_after_change(P& p, const CloudStatus& result, std::string_view gone_text) {
  // A row already gone is told as a notice, not as an error, because the state the user wanted has
  // been reached by another way.
  if (gone(result)) {
    Task reload = refresh(p);
    p.notice = std::string(gone_text);
    return reload;
  }
  if (!result) {
    absorb_error(p, result.error());
    // refresh() clears `needs_verification`, so reloading here would take the prompt away at once.
    if (p.needs_verification) return {};
  }
  return refresh(p);
}

// A list came as the user's Refresh asked: the old failure's line goes.
void loaded(P& p) {
  // The flag falls with the first list that loads. If the friends load, then the blocks fail, then
  // the transfers load, the blocks' error stays on show.
  if (p.refresh_clears_error) p.error.reset();
  p.refresh_clears_error = false;
}

// For answers that fill a single list. The caller has checked the stamp; on failure `into` is left
// alone.
template <class List>
void take_load(P& p, CloudResult<List>& result, std::optional<List>& into) {
  if (result) {
    into = std::move(*result);
    loaded(p);
  } else {
    absorb_error(p, result.error());
  }
}

// Null when the list is not loaded, the id is not in it, or its row is no longer pending. The
// pointer is into the list and holds only until that list is replaced.
const TransferRow* pending_in(const std::optional<std::vector<TransferRow>>& list, const boost::uuids::uuid& id) {
  if (!list) return nullptr;
  for (const TransferRow& row : *list) {
    if (row.id == id) return row.pending() ? &row : nullptr;
  }
  return nullptr;
}

// A nickname looked up for the step `busy` names: the user found goes on
// to `next`; the step ends on an unknown nickname or a failure, either shown.
template <class Next>
Task after_lookup(P& p, const Stamp& stamp, std::string_view busy, const CloudResult<UserRef>& result, Next next) {
  if (!current(p, stamp) || p.busy != busy) return {};
  // `busy` stays set while the action runs, so no second send or block can start between the
  // lookup and its action.
  if (result) return next(result->user_id);
  p.busy.reset();
  if (result.error().is<CloudError::NotFoundOrNoAccess>()) {
    p.error = std::string(kNoSuchNickname);
  } else {
    absorb_error(p, result.error());
  }
  return {};
}

// Whether the step `busy` names ended well. An answer of another step or
// sign-in ends nothing; a failure ends the step and is shown.
bool step_succeeded(P& p, const Stamp& stamp, std::string_view busy, const CloudStatus& result) {
  // An empty `busy` differs from any label, so an answer that comes after the step was dropped is
  // ignored too.
  if (!current(p, stamp) || p.busy != busy) return false;
  // Freed before the result is judged, so that the user can try again after a failure.
  p.busy.reset();
  if (result) return true;
  absorb_error(p, result.error());
  return false;
}

// The user's Refresh takes an old error line away once its lists load; the
// reload after a change keeps the change's failure on show.
Task handle(P& p, m::Refresh&) {
  Task reload = refresh(p);
  // Set here and not in refresh(), which the reloads after a change also call. It follows
  // refresh() because a changed credential clears the error there, and then nothing is left to
  // take away.
  p.refresh_clears_error = p.error.has_value();
  return reload;
}

Task handle(P& p, m::FriendsLoaded& r) {
  if (current_load(p, r.stamp, p.loads.friends)) take_load(p, r.result, p.friends);
  return {};
}

Task handle(P& p, m::RequestsLoaded& r) {
  // One answer carries both directions, so both lists are replaced together or not at all.
  if (!current_load(p, r.stamp, p.loads.requests)) return {};
  if (r.result) {
    p.incoming = std::move(r.result->incoming);
    p.outgoing = std::move(r.result->outgoing);
    loaded(p);
  } else {
    absorb_error(p, r.result.error());
  }
  return {};
}

Task handle(P& p, m::BlocksLoaded& r) {
  if (current_load(p, r.stamp, p.loads.blocks)) take_load(p, r.result, p.blocks);
  return {};
}

Task handle(P& p, m::TransfersLoaded& r) {
  if (!current_load(p, r.stamp, p.loads.transfers)) return {};
  if (r.result) {
    p.received_transfers = std::move(r.result->received);
    p.offered_transfers = std::move(r.result->offered);
    loaded(p);
  } else {
    absorb_error(p, r.result.error());
  }
  return {};
}

Task handle(P& p, m::NicknameInputChanged& r) {
  p.add_friend_input = std::move(r.text);
  return {};
}

Task handle(P& p, m::SendRequest&) {
  // Tested before the feedback is cleared: an ignored press leaves the lines as they are.
  if (p.busy) return {};
  clear_feedback(p);
  std::string name = trimmed(p.add_friend_input);
  if (name.empty()) {
    p.error = std::string(kEnterANickname);
    return {};
  }
  p.busy = kSendingRequest;
  return requests::lookup_to_send(p, std::move(name), action_stamp(p));
}

Task handle(P& p, m::SendLookupFinished& r) {
  return after_lookup(p, r.stamp, kSendingRequest, r.result,
                      [&](const auto& user) { return requests::send_friend_request(p, user, action_stamp(p)); });
}

Task handle(P& p, m::RequestSent& r) {
  if (!step_succeeded(p, r.stamp, kSendingRequest, r.result)) {
    // The request may have been made all the same: the lists show whether.
    if (!r.result && cloud::api::answer_lost(r.result.error()) && current(p, r.stamp)) return refresh_requests(p);
    return {};
  }
  // Emptied on success only; after a failure the nickname is still there to correct or send again.
  p.add_friend_input.clear();
  p.notice = std::string(kRequestSent);
  return refresh_requests(p);
}

Task handle(P& p, m::AcceptRequest& r) {
  clear_feedback(p);
  // No `busy` here, so several rows can be answered at once. Each answer starts its own reload,
  // and the load numbers let only the newest lists in.
  return requests::accept_friend_request(p, r.user, action_stamp(p));
}

Task handle(P& p, m::AcceptFinished& r) {
  return current(p, r.stamp) ? reload_after_change(p, r.result, kRequestGone) : Task{};
}

Task handle(P& p, m::DeleteRequest& r) {
  clear_feedback(p);
  return requests::delete_friend_request(p, r.user, action_stamp(p));
}

Task handle(P& p, m::DeleteRequestFinished& r) {
  return current(p, r.stamp) ? reload_after_change(p, r.result, kRequestGone) : Task{};
}

// A transfer is answered only while the panel lists it as pending.
Task handle(P& p, m::AcceptTransfer& r) {
  if (pending_in(p.received_transfers, r.id) == nullptr) return {};
  clear_feedback(p);
  return requests::accept_transfer(p, r.id, action_stamp(p));
}

Task handle(P& p, m::DeclineTransfer& r) {
  if (pending_in(p.received_transfers, r.id) == nullptr) return {};
  clear_feedback(p);
  return requests::decline_transfer(p, r.id, action_stamp(p));
}

Task handle(P& p, m::CancelTransfer& r) {
  // Looks among the offered transfers, where accepting and declining look among the received ones.
  if (pending_in(p.offered_transfers, r.id) == nullptr) return {};
  clear_feedback(p);
  return requests::cancel_transfer(p, r.id, action_stamp(p));
}

Task handle(P& p, m::TransferActionFinished& r) {
  return current(p, r.stamp) ? reload_after_change(p, r.result, kTransferGone) : Task{};
}

Task handle(P& p, m::AskUnfriend& r) {
  // Holds one user: asking about a second friend moves the question there.
  p.pending_unfriend = r.user;
  return {};
}

Task handle(P& p, m::ConfirmUnfriend& r) {
  p.pending_unfriend.reset();
  clear_feedback(p);
  return requests::remove_friend(p, r.user, action_stamp(p));
}

Task handle(P& p, m::KeepFriend&) {
  p.pending_unfriend.reset();
  return {};
}

Task handle(P& p, m::UnfriendFinished& r) {
  return current(p, r.stamp) ? reload_after_change(p, r.result, kFriendGone) : Task{};
}

Task handle(P& p, m::BlockInputChanged& r) {
  p.block_input = std::move(r.text);
  return {};
}

Task handle(P& p, m::AskBlock&) {
  if (p.busy) return {};
  clear_feedback(p);
  if (trimmed(p.block_input).empty()) {
    p.error = std::string(kEnterANickname);
  } else {
    p.confirm_block = true;
  }
  return {};
}

Task handle(P& p, m::ConfirmBlock&) {
  // The question closes even when a running step refuses the block.
  p.confirm_block = false;
  if (p.busy) return {};
  clear_feedback(p);
  // Read again, as the input can have changed since the question was asked; a blank one now ends
  // the flow without a message.
  std::string name = trimmed(p.block_input);
  if (name.empty()) return {};
  p.busy = kBlocking;
  return requests::lookup_to_block(p, std::move(name), action_stamp(p));
}

Task handle(P& p, m::CancelBlock&) {
  p.confirm_block = false;
  return {};
}

Task handle(P& p, m::BlockLookupFinished& r) {
  return after_lookup(p, r.stamp, kBlocking, r.result,
                      [&](const auto& user) { return requests::block_user(p, user, action_stamp(p)); });
}

Task handle(P& p, m::BlockFinished& r) {
  if (!step_succeeded(p, r.stamp, kBlocking, r.result)) return {};
  p.block_input.clear();
  // All lists reload, since a block can end a friendship as well as add to the blocks.
  return refresh(p);
}

Task handle(P& p, m::Unblock& r) {
  clear_feedback(p);
  return requests::unblock_user(p, r.user, action_stamp(p));
}

Task handle(P& p, m::UnblockFinished& r) {
  return current(p, r.stamp) ? reload_after_change(p, r.result, kBlockGone) : Task{};
}

// True when `handle` accepts the message as an lvalue and returns exactly Task.
template <class T>
    struct HasHandler : std::bool_constant < requires(P& p, T& t) {
  { handle(p, t) } -> std::same_as<Task>;
} > {};
static_assert(kEveryAlternative<HasHandler, Message>, "every social panel message needs a handle overload");

}  // namespace

bool TransferRow::pending() const {
  constexpr std::string_view kPending = "pending";
  // Ignores ASCII case: 'P' is 80, and 80 + 32 is 112, 'p', so "Pending" matches. The lengths must
  // agree too, so "pending " does not.
  return std::ranges::equal(status, kPending, [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; });
}

// `handles` is declared before `auth_seen` and so is ready when its generation is read. Starting
// from the current generation, the first update sees no change of sign-in. Nothing is loaded until
// refresh() is called.
SocialPanel::SocialPanel(window_kit::CloudHandles cloud, std::shared_ptr<const TransferRoutes> transfers)
    : handles(std::move(cloud)),
      transfer_routes(std::move(transfers)),
      id(++panels_made),
      auth_seen(handles.credentials.auth_generation()) {}

Task update(SocialPanel& panel, Message message) {
  // Must come before the handler, which compares stamps with `auth_seen`. The message is held by
  // value, so handlers can move texts and lists out of it.
  follow_credential(panel);
  return std::visit([&](auto& m) { return handle(panel, m); }, message);
}

Task refresh(SocialPanel& p) {
  // Needed here as well, because refresh() can be called without update() and its stamps must
  // carry the current generation.
  follow_credential(p);
  p.pending_unfriend.reset();
  p.confirm_block = false;
  p.needs_verification = false;
  Task all;
  // One counter numbers the loads of all lists: on a new panel friends get 1, requests 2, blocks 3
  // and transfers 4. Each number is stored before its request is stamped, which makes older loads
  // of that list stale.
  p.loads.friends = ++p.loads.last;
  all.append(requests::friends(p, {p.id, p.auth_seen, p.loads.friends}));
  all.append(refresh_requests(p));
  p.loads.blocks = ++p.loads.last;
  all.append(requests::blocks(p, {p.id, p.auth_seen, p.loads.blocks}));
  p.loads.transfers = ++p.loads.last;
  all.append(requests::transfers(p, {p.id, p.auth_seen, p.loads.transfers}));
  return all;
}

Task refresh_requests(SocialPanel& p) {
  follow_credential(p);
  // Replaces only the requests load; the other lists' loads under way stay wanted, and open
  // confirmations stay open.
  p.loads.requests = ++p.loads.last;
  return requests::friend_requests(p, {p.id, p.auth_seen, p.loads.requests});
}

void clear_feedback(SocialPanel& p) {
  p.error.reset();
  p.notice.reset();
  p.refresh_clears_error = false;
}

void absorb_error(SocialPanel& p, const CloudError& error) {
  // A list that loads after this failure must not take its line away.
  p.refresh_clears_error = false;
  if (error.is<CloudError::EmailNotVerified>()) {
    // The mark alone is set; an error line already there is kept.
    p.needs_verification = true;
    return;
  }
  p.error = cloud_errors::display_error(error);
}

}  // namespace korvel::ui::settings_window::social
