#pragma once

// The steps the area and the folder share dialogs take alike. Both keep
// the same fields for them (friends, recipients, flags, the submit's
// outcomes, the pending revoke), so each step is written once over the
// dialog's type; what differs, the scope and the messages, comes in. The
// handlers of the messages they share that need nothing else are here too,
// with the dispatch both dialogs' updates use.

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "ui/windows/map_editor_window/model.h"
#include "ui/windows/map_editor_window/modals/host_hints.h"
#include "ui/windows/map_editor_window/modals/share_tasks.h"

namespace korvel::ui::map_editor_window::modals::share_steps {

template <class Dialog>
void take_friends(Dialog& d, cloud::api::CloudResult<std::vector<FriendView>>& result) {
  if (result) {
    d.friends = std::move(*result);
  } else {
    d.friends = result.error().display();
  }
}

// A failed load of the grants shows in the list's place until a list came,
// then on the error line above the list it keeps. False when it loaded.
template <class Dialog, class Row>
bool grants_failed(Dialog& d, const cloud::api::CloudResult<std::vector<Row>>& result) {
  if (result) return false;
  if (std::holds_alternative<GrantsLoading>(d.grants)) {
    d.grants = result.error().display();
  } else if (!d.error || d.error_from_load) {
    d.error = result.error().display();
    d.error_from_load = true;
  }
  return true;
}

// A list came: it replaces a reload's failure, not a change's.
template <class Dialog>
void grants_loaded(Dialog& d) {
  if (d.error_from_load) d.error.reset();
  d.error_from_load = false;
}

// A change's failure goes on the error line and stays there through the
// grants' reload that follows it: a change whose answer was lost (or that
// was refused as already gone) may have been carried out all the same.
template <class Dialog>
void change_failed(Dialog& d, std::string text) {
  d.error = std::move(text);
  d.error_from_load = false;
}

inline void toggle_recipient(std::set<boost::uuids::uuid>& recipients, const boost::uuids::uuid& user, bool checked) {
  if (checked) {
    recipients.insert(user);
  } else {
    recipients.erase(user);
  }
}

// Secrets and admin rights are the owner's to give.
template <class Dialog>
void change_flag(Dialog& d, GrantFlag flag, bool value) {
  const bool owners_only = flag == GrantFlag::Secrets || flag == GrantFlag::Admin;
  if (!owners_only || d.is_owner) d.flags.set(flag, value);
}

// The flags that the viewer may give.
template <class Dialog>
GrantFlags sendable(const Dialog& d) {
  GrantFlags f = d.flags;
  if (!d.is_owner) f.include_secrets = f.can_admin = false;
  return f;
}

// Sends a grant of `scope` to each ticked friend, one after another; none
// while a submit is under way or before the friends came.
template <class Dialog>
Update submit(Model& m, Dialog& d, const cloud::api::ShareScope& scope,
              std::function<Message(std::uint64_t, std::vector<ShareOutcome>)> done) {
  const auto* friends = std::get_if<std::vector<FriendView>>(&d.friends);
  if (d.sharing || d.recipients.empty() || friends == nullptr) return Update::none();
  ShareRequests requests =
      recipient_requests(*friends, d.recipients, scope, sendable(d), checked_host_hints(d.host_hints));
  if (requests.empty()) return Update::none();
  d.sharing = true;
  d.results.clear();
  d.done = false;
  const std::uint64_t gen = d.generation;
  return Update::with_task(
      send_shares(m, std::move(requests),
                  [gen, done = std::move(done)](std::vector<ShareOutcome> r) { return done(gen, std::move(r)); }));
}

// Shows a submit's outcomes and reloads the grants; when every grant was
// made, the dialog closes itself a moment later through `auto_close`.
template <class Dialog>
Update take_outcomes(Dialog& d, std::vector<ShareOutcome> results, Message auto_close,
                     window_kit::Task<Message> reload) {
  d.sharing = false;
  d.results = std::move(results);
  d.done = !d.results.empty() &&
           std::ranges::all_of(d.results, [](const ShareOutcome& o) { return o.result.has_value(); });
  std::vector<window_kit::Task<Message>> work;
  if (d.done) work.push_back(window_kit::Task<Message>::after(kShareAutoClose, std::move(auto_close)));
  work.push_back(std::move(reload));
  return Update::with_task(window_kit::Task<Message>::batch(std::move(work)));
}

template <class Dialog>
void cancel_revoke(Dialog& d) {
  d.confirm_revoke.reset();
  d.revoking = false;
}

// Revokes the grant the user confirmed; once at a time.
template <class Dialog>
Update confirm_revoke(Model& m, Dialog& d,
                      std::function<Message(std::uint64_t, boost::uuids::uuid, cloud::api::CloudStatus)> done) {
  if (!d.confirm_revoke || d.revoking) return Update::none();
  d.revoking = true;
  d.error.reset();
  d.error_from_load = false;
  const std::uint64_t gen = d.generation;
  const boost::uuids::uuid grant = *d.confirm_revoke;
  return Update::with_task(revoke_grant(m, grant, [gen, grant, done = std::move(done)](cloud::api::CloudStatus r) {
    return done(gen, grant, std::move(r));
  }));
}

// The line stays under the grants after the reload, where the revoke's own
// panel is gone: it says what failed.
inline std::string revoke_error(const cloud::api::CloudError& e) {
  return e.is<cloud::api::CloudError::NotFoundOrNoAccess>() ? std::string(kRevokeGone)
                                                            : "Couldn't revoke — " + e.display();
}

}  // namespace korvel::ui::map_editor_window::modals::share_steps

namespace korvel::ui::map_editor_window::modals {

// The messages both dialogs take alike (share_messages.h), for either.
template <class Dialog>
Update handle(Model&, Dialog& d, share_messages::FriendsLoaded& f) {
  share_steps::take_friends(d, f.result);
  return Update::none();
}
template <class Dialog>
Update handle(Model&, Dialog& d, share_messages::FilterChanged& f) {
  d.filter = std::move(f.text);
  return Update::none();
}
template <class Dialog>
Update handle(Model&, Dialog& d, share_messages::RecipientToggled& r) {
  share_steps::toggle_recipient(d.recipients, r.user, r.checked);
  return Update::none();
}
template <class Dialog>
Update handle(Model&, Dialog& d, share_messages::FlagChanged& f) {
  share_steps::change_flag(d, f.flag, f.value);
  return Update::none();
}
template <class Dialog>
Update handle(Model&, Dialog& d, share_messages::HostHintToggled& h) {
  toggle_host_hint(d.host_hints, h.host, h.value);
  return Update::none();
}
template <class Dialog>
Update handle(Model& m, Dialog& d, share_messages::AutoClose&) {
  if (d.done) m.modal.reset();
  return Update::none();
}
template <class Dialog>
Update handle(Model&, Dialog& d, share_messages::CancelRevoke&) {
  share_steps::cancel_revoke(d);
  return Update::none();
}

namespace share_steps {

// `Handled<Dialog>::Of<M>`: message M of the dialog has its handle.
template <class Dialog>
struct Handled {
  template <class M>
  struct Of : std::bool_constant<requires(Model& m, Dialog& d, M& msg) {
    { handle(m, d, msg) } -> std::same_as<Update>;
  }> {};
};

// One message to the open dialog of its type, if it is open. An answer
// carries the generation of the dialog that asked: one for a dialog since
// closed is dropped before its handler.
template <class Dialog, class DialogMessage>
Update apply(Model& m, DialogMessage& message) {
  Dialog* d = m.modal ? std::get_if<Dialog>(&*m.modal) : nullptr;
  if (d == nullptr) return Update::none();
  return std::visit(
      [&](auto& msg) -> Update {
        if constexpr (requires { msg.generation; }) {
          if (msg.generation != d->generation) return Update::none();
        }
        return handle(m, *d, msg);
      },
      message);
}

}  // namespace share_steps

}  // namespace korvel::ui::map_editor_window::modals
