// The social panel's update against the cloud stand-in: each message's
// change of state and the requests its task makes, to the end of the flow.

#include "ui/windows/settings_window/social/social_fixture.h"

#include <functional>

#include <nlohmann/json.hpp>

#include "ui/windows/settings_window/social/transfer_routes.h"

namespace korvel::ui::settings_window::social::test {
namespace {

namespace m = message;
using Strings = std::vector<std::string>;

const Strings kReload = {"GET /friends", "GET /friends/requests", "GET /blocks"};

// Expected requests of a change that reloads everything: its own first, then the three loads. For
// a decline that is one DELETE and three GETs, four in all.
Strings then_reload(Strings first) {
  first.insert(first.end(), kReload.begin(), kReload.end());
  return first;
}

// One case of the table. given prepares a panel that has already loaded its lists, and message is
// a function because bob's id is known only once the fixture has signed him in. after is the whole
// summary line, so a field changed by accident fails the row too.
struct Row {
  const char* what;
  std::function<void(SocialPanel&, SocialFixture&)> given;
  std::function<Message(const SocialFixture&)> message;
  Strings requests;  // the reload's three loads in any order
  const char* after;
};

class SocialPanelTest : public SocialFixture {
 protected:
  // Goes through the two clients and not through a panel, so an open panel learns of the
  // friendship only at its next load. ASSERT needs a function returning void, and a failure ends
  // only this helper.
  void befriend() {
    ASSERT_TRUE(korvel::test::run_awaitable(ada.handles.client->send_friend_request(bob.id)));
    ASSERT_TRUE(korvel::test::run_awaitable(bob.handles.client->accept_friend_request(ada.id)));
  }
};

Strings sorted(Strings s) {
  std::ranges::sort(s);
  return s;
}

TEST_F(SocialPanelTest, EachMessageChangesTheStateAndSendsItsRequests) {
  const char* loaded = "friends none | in none | out none | blocks none";
  // Builds a given step that fills the two inputs directly, without the input messages. The
  // strings are captured by value because the step runs later, in the loop.
  auto typed = [](std::string add, std::string block = {}) {
    return [add, block](SocialPanel& p, SocialFixture&) {
      p.add_friend_input = add;
      p.block_input = block;
    };
  };
  auto nothing = [](SocialPanel&, SocialFixture&) {};
  auto ids = [](const SocialFixture& f) { return f.bob.id; };
  const Row rows[] = {
      {"a blank nickname is refused before any request",
       typed("  "),
       [](auto&) { return Message(m::SendRequest{}); },
       {},
       "friends none | in none | out none | blocks none | error Enter a nickname. | add '  '"},
      {"a send while one runs is ignored",
       [](SocialPanel& p, SocialFixture&) {
         // Setting busy by hand stands for a send under way. The error and the input are set too,
         // to show that the ignored message touches neither.
         p.busy = kSendingRequest;
         p.add_friend_input = "bob";
         p.error = "kept";
       },
       [](auto&) { return Message(m::SendRequest{}); },
       {},
       "friends none | in none | out none | blocks none | error kept | busy Sending request\u2026 | add 'bob'"},
      {"a send looks the trimmed nickname up, asks, and reloads only the requests",
       typed("  bob \t"),
       [](auto&) { return Message(m::SendRequest{}); },
       {"GET /users/lookup?nickname=bob", "POST /friends/requests", "GET /friends/requests"},
       "friends none | in none | out bob | blocks none | notice Request sent."},
      {"a nickname nobody has",
       typed("nobody"),
       [](auto&) { return Message(m::SendRequest{}); },
       {"GET /users/lookup?nickname=nobody"},
       "friends none | in none | out none | blocks none | error No user with that nickname. | add 'nobody'"},
      // A change that meets a row already gone says so and reloads, so the
      // row leaves.
      {"accepting a request already withdrawn", nothing,
       [ids](auto& f) { return Message(m::AcceptRequest{ids(f)}); },
       then_reload({"POST /friends/requests/{bob}/accept"}),
       "friends none | in none | out none | blocks none | notice That friend request was already gone."},
      {"declining one already gone",
       nothing,
       [ids](auto& f) { return Message(m::DeleteRequest{ids(f)}); },
       then_reload({"DELETE /friends/requests/{bob}"}),
       "friends none | in none | out none | blocks none | notice That friend request was already gone."},
      {"a blank block nickname",
       typed("", " "),
       [](auto&) { return Message(m::AskBlock{}); },
       {},
       "friends none | in none | out none | blocks none | error Enter a nickname. | block ' '"},
      {"a block asks first",
       typed("", " bob "),
       [](auto&) { return Message(m::AskBlock{}); },
       {},
       "friends none | in none | out none | blocks none | block ' bob ' | confirm block"},
      {"cancelling it keeps the nickname",
       [](SocialPanel& p, SocialFixture&) {
         // Only the question is dropped: the after line still has the nickname but no confirm
         // block.
         p.block_input = "bob";
         p.confirm_block = true;
       },
       [](auto&) { return Message(m::CancelBlock{}); },
       {},
       "friends none | in none | out none | blocks none | block 'bob'"},
      {"a confirmed block looks up, blocks and reloads everything",
       [](SocialPanel& p, SocialFixture&) {
         // The leading space must not reach the service: the expected lookup asks for
         // nickname=bob. Success also empties the input, so the after line shows no block text.
         p.block_input = " bob";
         p.confirm_block = true;
       },
       [](auto&) { return Message(m::ConfirmBlock{}); },
       then_reload({"GET /users/lookup?nickname=bob", "PUT /blocks/{bob}"}),
       "friends none | in none | out none | blocks bob"},
      {"a confirmed block while a send runs does nothing more",
       [](SocialPanel& p, SocialFixture&) {
         p.block_input = "bob";
         p.confirm_block = true;
         // The question closes although nothing is sent, and the nickname stays for another try.
         p.busy = kSendingRequest;
       },
       [](auto&) { return Message(m::ConfirmBlock{}); },
       {},
       "friends none | in none | out none | blocks none | busy Sending request\u2026 | block 'bob'"},
      {"blocking a nickname nobody has",
       typed("", "nobody"),
       [](auto&) { return Message(m::ConfirmBlock{}); },
       {"GET /users/lookup?nickname=nobody"},
       "friends none | in none | out none | blocks none | error No user with that nickname. | block 'nobody'"},
      {"unfriend asks first",
       nothing,
       [ids](auto& f) { return Message(m::AskUnfriend{ids(f)}); },
       {},
       "friends none | in none | out none | blocks none | unfriend?"},
      {"keep drops the question",
       [ids](SocialPanel& p, SocialFixture& f) { p.pending_unfriend = ids(f); },
       [](auto&) { return Message(m::KeepFriend{}); },
       {},
       loaded},
      {"unfriending one who is no friend says so",
       [ids](SocialPanel& p, SocialFixture& f) { p.pending_unfriend = ids(f); },
       [ids](auto& f) { return Message(m::ConfirmUnfriend{ids(f)}); },
       then_reload({"DELETE /friends/{bob}"}),
       "friends none | in none | out none | blocks none | notice You were no longer friends."},
      {"unblocking one who is not blocked says so",
       nothing,
       [ids](auto& f) { return Message(m::Unblock{ids(f)}); },
       then_reload({"DELETE /blocks/{bob}"}),
       "friends none | in none | out none | blocks none | notice That user was no longer blocked."},
      {"refresh drops the confirmations and the verification mark; its lists take the old error line away, "
       "the notice stays",
       [ids](SocialPanel& p, SocialFixture& f) {
         // All five fields are set so that the after line can tell dropped from kept: of these,
         // only the notice is left.
         p.pending_unfriend = ids(f);
         p.confirm_block = true;
         p.needs_verification = true;
         p.error = "old";
         p.notice = "kept";
       },
       [](auto&) { return Message(m::Refresh{}); }, kReload,
       "friends none | in none | out none | blocks none | notice kept"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new panel for each row keeps errors, notices and inputs from leaking into the next one.
    SocialPanel panel(ada.handles);
    // Loads the lists first, so they read none and not the dash of a list never loaded. act counts
    // requests from its own start, so these loads are not part of made.
    settle(panel, refresh(panel));
    row.given(panel, *this);
    const Strings made = act(panel, row.message(*this));
    EXPECT_EQ(sorted(made), sorted(row.requests));
    EXPECT_EQ(summary(panel), row.after);
    // Undo what the row did at the stand-in.
    (void)korvel::test::run_awaitable(ada.handles.client->unblock_user(bob.id));
    (void)korvel::test::run_awaitable(ada.handles.client->delete_friend_request(bob.id));
  }
}

// A refresh's four loads start together; the transfers' second list is
// asked for only once the first came.
TEST_F(SocialPanelTest, RefreshStartsItsLoadsTogether) {
  auto routes = std::make_shared<TransferRoutes>();
  // Shared ownership lets the test read what the route recorded after the lambda has been copied
  // into the routes.
  auto asked = std::make_shared<Strings>();
  routes->list = [asked](CloudApiClient,
                         TransferSide side) -> boost::asio::awaitable<CloudResult<std::vector<TransferRow>>> {
    asked->push_back(side == TransferSide::Received ? "received" : "offered");
    // The first list fails, so the second must not be asked for, and asked ends as received alone.
    if (side == TransferSide::Received) co_return CloudError::Network{"HTTP 500: down"};
    co_return std::vector<TransferRow>{};
  };
  SocialPanel panel(ada.handles, routes);
  Task task = refresh(panel);
  // Counted before anything runs: one Await for each of the three lists and one for the transfers,
  // whose two sides are a chain inside a single effect.
  EXPECT_EQ(std::ranges::count_if(task.effects(),
                                  [](const Task::Effect& e) { return std::holds_alternative<Task::Await>(e); }),
            4);
  settle(panel, std::move(task));
  EXPECT_EQ(*asked, Strings{"received"});
  EXPECT_EQ(panel.error, "Network error: HTTP 500: down");
  // The failed load leaves the transfers unset, while the three lists that started beside it still
  // arrive.
  EXPECT_FALSE(panel.received_transfers);
  EXPECT_EQ(summary(panel), "friends none | in none | out none | blocks none | error Network error: HTTP 500: down");
}

// A failed load keeps what the last one showed; the email not being
// verified marks the panel, shows no line, and lasts until the next refresh.
// The lists of the user's next Refresh take the old error line away.
TEST_F(SocialPanelTest, FailedLoadsKeepTheLastLists) {
  Account cy{service, "cy@example.com", "cy"};
  // The blocked cy and the befriended bob give two lists a visible entry, so a list that was kept
  // can be told from one that was emptied.
  ASSERT_TRUE(korvel::test::run_awaitable(ada.handles.client->block_user(cy.id)));
  befriend();
  SocialPanel panel(ada.handles);
  settle(panel, refresh(panel));
  EXPECT_EQ(summary(panel), "friends bob | in none | out none | blocks cy");

  // The last argument limits the failure to one request, so the Refresh after next gets real
  // answers again.
  service.fail("GET", "/blocks", korvel::test::HttpReply::json(500, R"({"error":"down"})"), 1);
  service.fail("GET", "/friends/requests", korvel::test::HttpReply::json(403, R"({"error":"email_not_verified"})"), 1);
  act(panel, m::Refresh{});
  // Two loads failed but only the 500 gives an error line; the 403 with email_not_verified sets
  // the mark instead. blocks cy is the list from the load before.
  EXPECT_EQ(summary(panel),
            "friends bob | in none | out none | blocks cy | error Network error: HTTP 500: down | verify");

  act(panel, m::Refresh{});
  EXPECT_EQ(summary(panel), "friends bob | in none | out none | blocks cy");

  // A change's failure stays through the reload it brings, until the next act.
  service.fail("DELETE", "/blocks", korvel::test::HttpReply::json(500, R"({"error":"down"})"), 1);
  // The failure set for /blocks also catches the request for /blocks/ with cy's id. cy therefore
  // stays blocked, and the reload that follows succeeds.
  act(panel, m::Unblock{cy.id});
  EXPECT_EQ(summary(panel), "friends bob | in none | out none | blocks cy | error Network error: HTTP 500: down");
  // A Refresh that fails again shows its own failure, whichever list loaded first.
  service.fail("GET", "/blocks", korvel::test::HttpReply::json(500, R"({"error":"still down"})"), 1);
  act(panel, m::Refresh{});
  // The new text has replaced the earlier one, although the other lists loaded well in the same
  // refresh.
  EXPECT_EQ(summary(panel),
            "friends bob | in none | out none | blocks cy | error Network error: HTTP 500: still down");
  act(panel, m::Refresh{});
  EXPECT_EQ(summary(panel), "friends bob | in none | out none | blocks cy");
}

// Results are dropped unread when a newer load replaced theirs, when the
// account signed out or another signed in since, and when they belong to
// another panel.
TEST_F(SocialPanelTest, StaleResultsAreDropped) {
  SocialPanel panel(ada.handles);
  // The requests run now, but their answers are held here and not given to the panel.
  std::vector<Message> older = korvel::test::run_awaited(refresh(panel));
  befriend();
  // Calling refresh again makes this the panel's current load, so the answers held in older are
  // out of date from here on.
  std::vector<Message> newer = korvel::test::run_awaited(refresh(panel));
  // The newer answers land first; the older ones, which knew no friend, after.
  for (Message& msg : newer) EXPECT_TRUE(update(panel, std::move(msg)).empty());
  // An empty task shows that a dropped answer starts nothing. Had it been taken, friends would
  // have gone back from bob to none.
  for (Message& msg : older) EXPECT_TRUE(update(panel, std::move(msg)).empty());
  EXPECT_EQ(summary(panel), "friends bob | in none | out none | blocks none");

  // Answers for ada, arriving after she signed out and bob signed in on the
  // same credential.
  std::vector<Message> for_ada = korvel::test::run_awaited(refresh(panel));
  panel.add_friend_input = "typed";
  // The panel's handles use this same credential source, so the account changes under the panel
  // without it being told.
  ada.credentials.set(std::nullopt);
  ada.credentials.set(Credential{CredentialKind::Session, bob.token});
  // Settled and not checked for emptiness, because the update that notices the other account may
  // start work of its own.
  for (Message& msg : for_ada) settle(panel, update(panel, std::move(msg)));
  // The lists are back to not loaded, so bob does not see ada's, while the text being typed is
  // kept.
  EXPECT_EQ(summary(panel), "friends - | in - | out - | blocks - | add 'typed'");

  // A panel built anew takes none of the old one's answers.
  SocialPanel rebuilt(ada.handles);
  // Both panels have the same handles, so only the panel the answers were asked for differs.
  // rebuilt never refreshed, hence the dashes.
  for (Message& msg : korvel::test::run_awaited(refresh(panel))) settle(rebuilt, update(rebuilt, std::move(msg)));
  EXPECT_EQ(summary(rebuilt), "friends - | in - | out - | blocks -");
}

// A send whose lookup answers after a sign-out neither asks in the new
// account's name nor stays busy.
TEST_F(SocialPanelTest, AFlowInterruptedBySignOutEnds) {
  SocialPanel panel(ada.handles);
  panel.add_friend_input = "bob";
  Task lookup = update(panel, m::SendRequest{});
  // busy is set by update itself, before any request has run, which is what makes a second send
  // during the lookup be ignored.
  EXPECT_EQ(panel.busy, kSendingRequest);
  // Runs the lookup only. The friend request would come from the update that takes its answer.
  std::vector<Message> answers = korvel::test::run_awaited(std::move(lookup));
  ada.credentials.set(std::nullopt);
  // Counted after the lookup, so any further request, such as the POST, would show as a
  // difference.
  const std::size_t before = service.requests().size();
  for (Message& msg : answers) settle(panel, update(panel, std::move(msg)));
  EXPECT_EQ(service.requests().size(), before);
  EXPECT_FALSE(panel.busy);
}

// Makes a row whose number n sits in the last byte of its id, so the routes can name it in the
// call log: transfer(3, "pending") is logged as 3. Tests also call it with an empty status just to
// get the matching id.
TransferRow transfer(std::uint8_t n, std::string status, std::optional<std::string> name = "Harbour") {
  TransferRow row;
  row.id.data[15] = n;
  row.subject_kind = "area";
  row.subject_name = std::move(name);
  row.from_nickname = "bob";
  row.to_nickname = "bob";
  row.status = std::move(status);
  return row;
}

// Accept, decline and cancel reach the service only for a transfer listed
// as pending on its side; one already gone reloads and says so.
TEST_F(SocialPanelTest, TransferActionsOnlyOnPendingOnes) {
  auto routes = std::make_shared<TransferRoutes>();
  auto calls = std::make_shared<Strings>();
  // Shared so that the test can switch the routes to failing after they were stored in the panel's
  // routes.
  auto gone = std::make_shared<bool>(false);
  routes->list = [](CloudApiClient,
                    TransferSide side) -> boost::asio::awaitable<CloudResult<std::vector<TransferRow>>> {
    if (side == TransferSide::Received) co_return std::vector{transfer(1, "pending"), transfer(2, "accepted")};
    // The capital P is deliberate input: cancel 3 below must still go through, so the status is
    // compared without regard to case.
    co_return std::vector{transfer(3, "Pending"), transfer(4, "declined")};
  };
  auto answer = [calls, gone](const char* what) {
    // A lambda coroutine reads its captures from the lambda object while it runs, so that object
    // must outlive the call. It is stored in routes, which the test holds to its end.
    return [calls, gone, what](CloudApiClient, boost::uuids::uuid id) -> boost::asio::awaitable<CloudStatus> {
      calls->push_back(fmt::format("{} {}", what, static_cast<int>(id.data[15])));
      if (*gone) co_return CloudError::NotFoundOrNoAccess{};
      co_return CloudStatus{};
    };
  };
  routes->accept = answer("accept");
  routes->decline = answer("decline");
  routes->cancel = answer("cancel");
  SocialPanel panel(ada.handles, routes);
  settle(panel, refresh(panel));
  // With lists that failed to load, the rows expecting no call would pass for the wrong reason.
  ASSERT_TRUE(panel.received_transfers && panel.offered_transfers);

  const std::pair<Message, const char*> rows[] = {
      {m::AcceptTransfer{transfer(1, "").id}, "accept 1"},
      {m::DeclineTransfer{transfer(1, "").id}, "decline 1"},
      {m::AcceptTransfer{transfer(2, "").id}, nullptr},   // already accepted
      {m::DeclineTransfer{transfer(3, "").id}, nullptr},  // offered, not received
      {m::CancelTransfer{transfer(3, "").id}, "cancel 3"},
      {m::CancelTransfer{transfer(4, "").id}, nullptr},  // declined
      {m::CancelTransfer{transfer(9, "").id}, nullptr},  // not listed
  };
  // One panel serves all the rows. The list route gives the same rows at each reload, so transfer
  // 1 is pending again after being accepted and can then be declined.
  for (const auto& [message, call] : rows) {
    calls->clear();
    // A marker: a refused action must leave it alone, and one that goes through must clear it.
    panel.error = "before";
    const Strings made = act(panel, message);
    if (call == nullptr) {
      EXPECT_TRUE(calls->empty()) << calls->front();
      EXPECT_EQ(panel.error, "before");
      EXPECT_TRUE(made.empty());
    } else {
      EXPECT_EQ(*calls, Strings{call});
      EXPECT_FALSE(panel.error);
      EXPECT_EQ(sorted(made), sorted(kReload));
    }
  }
  *gone = true;
  // The list still shows transfer 1 as pending, so the call is made and only its answer says the
  // transfer is gone. That brings a reload and a notice, not an error.
  EXPECT_EQ(sorted(act(panel, m::AcceptTransfer{transfer(1, "").id})), sorted(kReload));
  EXPECT_FALSE(panel.error);
  EXPECT_EQ(panel.notice, kTransferGone);
}

// Over the service's own transfer routes: both sides listed in turn, a
// pending offer declined, and once answered it takes no second answer.
TEST_F(SocialPanelTest, TransfersThroughTheServiceRoutes) {
  const std::string offer = "5a0d1e00-0000-4000-8000-00000000abcd";
  service.with_state([&](korvel::test::StandInState& s) {
    s.extra["transfers"] = nlohmann::ordered_json::array({{{"id", offer},
                                                           {"subject_kind", "area"},
                                                           {"area_id", nullptr},
                                                           {"atlas_id", nullptr},
                                                           {"from_user_id", map::uuid_text(bob.id)},
                                                           {"to_user_id", map::uuid_text(ada.id)},
                                                           {"status", "pending"},
                                                           {"created_at", "2026-12-01T10:00:00Z"},
                                                           {"responded_at", nullptr},
                                                           {"expires_at", nullptr},
                                                           {"subject_name", "Harbour"},
                                                           {"from_nickname", "bob"},
                                                           {"to_nickname", "ada"}}})
                               .dump();
  });
  SocialPanel panel(ada.handles, service_transfer_routes());
  Strings made = settle(panel, refresh(panel));
  const auto received = std::ranges::find(made, "GET /transfers?direction=received");
  // An absent request would make find return the end and could still pass, so the next line also
  // requires both lists to have loaded.
  EXPECT_LT(received, std::ranges::find(made, "GET /transfers?direction=offered"));
  ASSERT_TRUE(panel.received_transfers && panel.offered_transfers);
  ASSERT_EQ(panel.received_transfers->size(), 1U);
  const TransferRow& row = panel.received_transfers->front();
  EXPECT_EQ(
      std::tie(row.subject_name, row.from_nickname, row.status),
      std::tuple(std::optional<std::string>("Harbour"), std::optional<std::string>("bob"), std::string("pending")));

  // Copied because row refers into the received list, which the reload after the decline replaces.
  const auto id = row.id;
  made = act(panel, m::DeclineTransfer{id});
  EXPECT_EQ(made.front(), "POST /transfers/" + offer + "/decline");
  // The status comes from the reloaded list. It is no longer pending, so the two calls below end
  // in the panel without a request.
  EXPECT_EQ(panel.received_transfers->front().status, "declined");
  EXPECT_FALSE(panel.error);
  EXPECT_TRUE(act(panel, m::DeclineTransfer{id}).empty());
  EXPECT_TRUE(act(panel, m::AcceptTransfer{id}).empty());
}

// A friend request the service made while its answer was lost: the panel
// says the service may have done it and reloads the requests, which show
// that it did; nothing is sent twice.
TEST_F(SocialPanelTest, ARequestWhoseAnswerIsLostIsSentOnceAndTheListsShowWhatHappened) {
  SocialPanel panel(ada.handles);
  settle(panel, refresh(panel));
  // A warm connection first, which the request then goes out on.
  act(panel, m::Refresh{});
  service.lose_answer("POST", "/friends/requests");
  act(panel, m::NicknameInputChanged{"bob"});
  const Strings made = act(panel, m::SendRequest{});
  // Compared unsorted, since each step waits for the one before. The single POST shows that it was
  // not repeated. The extra parentheses keep the commas inside the braces from splitting the
  // macro's arguments.
  EXPECT_EQ(made, (Strings{"GET /users/lookup?nickname=bob", "POST /friends/requests", "GET /friends/requests"}));
  ASSERT_TRUE(panel.error);
  EXPECT_NE(panel.error->find("the service may have done it: check before trying again"), std::string::npos)
      << *panel.error;
  // Read from the reloaded list: the request did go through despite the error line.
  EXPECT_EQ(nicknames(panel.outgoing), "bob");
}

// The whole story between two accounts, each with a panel of their own.
TEST_F(SocialPanelTest, TwoAccountsBefriendBlockAndPart) {
  SocialPanel a(ada.handles);
  SocialPanel b(bob.handles);
  settle(a, refresh(a));
  settle(b, refresh(b));

  act(a, m::NicknameInputChanged{"bob"});
  act(a, m::SendRequest{});
  EXPECT_EQ(summary(a), "friends none | in none | out bob | blocks none | notice Request sent.");
  // Nothing is pushed to a panel, so bob sees ada's request only after a Refresh.
  act(b, m::Refresh{});
  EXPECT_EQ(summary(b), "friends none | in ada | out none | blocks none");
  act(b, m::AcceptRequest{ada.id});
  act(a, m::Refresh{});
  EXPECT_EQ(summary(a), "friends bob | in none | out none | blocks none | notice Request sent.");
  // Bob's accept already reloaded his lists, so his panel needs no Refresh, while ada's did.
  EXPECT_EQ(summary(b), "friends ada | in none | out none | blocks none");

  act(a, m::BlockInputChanged{"bob"});
  act(a, m::AskBlock{});
  act(a, m::ConfirmBlock{});
  // The block also ended the friendship, and the earlier notice is gone.
  EXPECT_EQ(summary(a), "friends none | in none | out none | blocks bob");

  // Bob is told nothing: ada is simply gone from his friends, and asking her
  // again meets the service's answer for somebody not there.
  act(b, m::Refresh{});
  act(b, m::NicknameInputChanged{"ada"});
  act(b, m::SendRequest{});
  EXPECT_EQ(summary(b), "friends none | in none | out none | blocks none | error Not found. | add 'ada'");
  act(a, m::Refresh{});
  EXPECT_EQ(summary(a), "friends none | in none | out none | blocks bob");

  act(a, m::Unblock{bob.id});
  // The failed send kept ada in the input, so it can go out again without being typed.
  act(b, m::SendRequest{});
  // Ada's panel last loaded before this request was made, so its incoming list does not show it.
  // The message's id is enough to accept it, unlike transfers, which must be listed as pending.
  act(a, m::AcceptRequest{bob.id});
  act(b, m::Refresh{});
  EXPECT_EQ(summary(a), "friends bob | in none | out none | blocks none");
  EXPECT_EQ(summary(b), "friends ada | in none | out none | blocks none | notice Request sent.");

  act(a, m::AskUnfriend{bob.id});
  act(a, m::ConfirmUnfriend{bob.id});
  act(b, m::Refresh{});
  EXPECT_EQ(summary(a), "friends none | in none | out none | blocks none");
  // The notice is still the one from bob's last send, because he has only refreshed since and a
  // refresh keeps it.
  EXPECT_EQ(summary(b), "friends none | in none | out none | blocks none | notice Request sent.");
}

}  // namespace
}  // namespace korvel::ui::settings_window::social::test
