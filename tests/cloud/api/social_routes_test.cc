#include <gtest/gtest.h>

#include <functional>

#include "cloud/api/cloud_api_client.h"
#include "cloud/map/uuid_text.h"
#include "cloud/run_awaitable.h"
#include "support/stand_in_service.h"

namespace korvel::cloud::api {
namespace {

using korvel::test::HttpReply;
using korvel::test::RecordedRequest;
using korvel::test::run_awaitable;
using korvel::test::StandInService;

// Drops the value of a success, so a call whose content matters has to be inspected before its
// result is passed here.
template <class T>
std::string outcome(const CloudResult<T>& result) {
  if (result) return "ok";
  return result.error().display();
}

// One signed-in account of the stand-in, with its own credential.
struct Account {
  // Signs in the way a user would: login makes the service mail a code, and verify_email trades
  // that code for a session. If verification fails, the account stays without a credential and
  // with an all-zero id.
  Account(StandInService& service, const std::string& email, const std::string& nickname)
      : client(service.base_url(), credentials) {
    EXPECT_TRUE(run_awaitable(client.login(email)));
    // If no code was mailed, an empty one is sent, so the problem shows up as a failed
    // verification with its message and not as access to an empty optional.
    auto session = run_awaitable(client.verify_email(email, service.mailed_code(email).value_or("")));
    EXPECT_TRUE(session) << session.error().display();
    // The ASSERT macros return from the function with an expression, which a constructor does not
    // allow, so the early exit is written by hand.
    if (!session) return;
    id = session->user.id;
    // The client was built from this source before any session existed. Copies of a source share
    // one cell, so the token set here is the one the client sends from now on, and set_nickname
    // below already needs it.
    credentials.set(Credential{CredentialKind::Session, session->session_token});
    EXPECT_TRUE(run_awaitable(client.set_nickname(nickname)));
  }
  // Must stay declared before client: members are initialised in the order of their declaration,
  // and client is built from this one.
  CredentialSource credentials;
  CloudApiClient client;
  boost::uuids::uuid id{};
};

// GoogleTest builds a new fixture object for every test, so each starts with a fresh service and
// two accounts that are neither friends nor blocked.
class SocialRoutesTest : public ::testing::Test {
 public:
  // Needs at least one recorded request, which signing in the accounts has already provided. The
  // result is a copy, so later calls do not change it.
  RecordedRequest last() const { return service.requests().back(); }

  // Must stay declared before the accounts: their constructors already send requests to it, and it
  // is destroyed only after them.
  StandInService service;
  Account ada{service, "ada@example.com", "ada"};
  Account bob{service, "bob@example.com", "bob"};
};

// Joins the nicknames with commas, with "(none)" for a missing one: bob and a nameless friend give
// "bob,(none)". No friends give an empty text, which the tables use as a real expectation.
std::string names(const std::vector<FriendView>& friends) {
  std::string out;
  for (const FriendView& f : friends) out += (out.empty() ? "" : ",") + f.nickname.value_or("(none)");
  return out;
}

// One step of the story: the call to make, the request it must send and the text it must come to.
// The call returns its text ready for comparison, so a row can check fields first and report its
// own words, such as "wrong user".
struct RouteRow {
  const char* what;
  std::function<std::string(SocialRoutesTest&)> call;
  const char* method;
  const char* target;  // "{ada}" and "{bob}" stand for the ids
  // An empty body also means that no content-type header may be sent.
  const char* body;
  const char* outcome;
};

// The two accounts befriend, block and part; each row is one request, what
// went out (method, target, exact body, the caller's own bearer) and what
// came of it, the service's refusals included.
TEST_F(SocialRoutesTest, EveryRouteSendsItsRequestAndReadsItsAnswer) {
  auto& a = ada.client;
  auto& b = bob.client;
  // Each row starts from the state the rows above left behind. Bob's second request only succeeds
  // because ada has unblocked him, and the last row finds no friend to remove because the block
  // had ended the friendship.
  const RouteRow rows[] = {
      {"ada looks bob up, the query form-encoded",
       [&](auto&) {
         auto found = run_awaitable(a.lookup("bob"));
         if (found && (found->user_id != bob.id || found->nickname != "bob")) return std::string("wrong user");
         return outcome(found);
       },
       "GET", "/users/lookup?nickname=bob", "", "ok"},
      {"a nickname nobody has", [&](auto&) { return outcome(run_awaitable(a.lookup("no one & co"))); }, "GET",
       "/users/lookup?nickname=no+one+%26+co", "", "Not found or no access"},
      {"ada asks bob", [&](auto&) { return outcome(run_awaitable(a.send_friend_request(bob.id))); }, "POST",
       "/friends/requests", R"({"user_id":"{bob}"})", "ok"},
      {"ada asks again", [&](auto&) { return outcome(run_awaitable(a.send_friend_request(bob.id))); }, "POST",
       "/friends/requests", R"({"user_id":"{bob}"})", "Network error: HTTP 400: request already sent"},
      {"bob sees it incoming",
       [&](auto&) {
         auto listed = run_awaitable(b.friend_requests());
         // Looks at the request from the receiving side: it must be listed as incoming, under the
         // sender's id and nickname, and outgoing must be empty.
         if (listed && (listed->incoming.size() != 1 || listed->incoming[0].user_id != ada.id ||
                        listed->incoming[0].nickname != "ada" || !listed->outgoing.empty())) {
           return std::string("wrong lists");
         }
         return outcome(listed);
       },
       "GET", "/friends/requests", "", "ok"},
      {"bob accepts, without a body", [&](auto&) { return outcome(run_awaitable(b.accept_friend_request(ada.id))); },
       "POST", "/friends/requests/{ada}/accept", "", "ok"},
      {"accepting it twice", [&](auto&) { return outcome(run_awaitable(b.accept_friend_request(ada.id))); }, "POST",
       "/friends/requests/{ada}/accept", "", "Not found or no access"},
      {"ada's friends",
       [&](auto&) {
         auto listed = run_awaitable(a.friends());
         return listed ? names(*listed) : outcome(listed);
       },
       "GET", "/friends", "", "bob"},
      {"bob's friends",
       [&](auto&) {
         auto listed = run_awaitable(b.friends());
         return listed ? names(*listed) : outcome(listed);
       },
       "GET", "/friends", "", "ada"},
      {"ada blocks bob, without a body", [&](auto&) { return outcome(run_awaitable(a.block_user(bob.id))); }, "PUT",
       "/blocks/{bob}", "", "ok"},
      {"the block ended the friendship",
       [&](auto&) {
         // The expected text of this row is empty because bob has no friends left; a failed call
         // would give its error text instead.
         auto listed = run_awaitable(b.friends());
         return listed ? names(*listed) : outcome(listed);
       },
       "GET", "/friends", "", ""},
      {"bob's request meets the answer for nobody",
       [&](auto&) { return outcome(run_awaitable(b.send_friend_request(ada.id))); }, "POST", "/friends/requests",
       R"({"user_id":"{ada}"})", "Not found or no access"},
      {"bob's own block list is empty",
       [&](auto&) {
         auto listed = run_awaitable(b.blocks());
         return listed ? std::to_string(listed->size()) : outcome(listed);
       },
       "GET", "/blocks", "", "0"},
      {"ada's lists bob",
       [&](auto&) {
         auto listed = run_awaitable(a.blocks());
         if (listed && (listed->size() != 1 || (*listed)[0].user_id != bob.id || (*listed)[0].nickname != "bob")) {
           return std::string("wrong blocks");
         }
         return outcome(listed);
       },
       "GET", "/blocks", "", "ok"},
      {"ada unblocks bob", [&](auto&) { return outcome(run_awaitable(a.unblock_user(bob.id))); }, "DELETE",
       "/blocks/{bob}", "", "ok"},
      {"unblocking twice", [&](auto&) { return outcome(run_awaitable(a.unblock_user(bob.id))); }, "DELETE",
       "/blocks/{bob}", "", "Not found or no access"},
      {"bob asks ada now", [&](auto&) { return outcome(run_awaitable(b.send_friend_request(ada.id))); }, "POST",
       "/friends/requests", R"({"user_id":"{ada}"})", "ok"},
      {"bob withdraws it", [&](auto&) { return outcome(run_awaitable(b.delete_friend_request(ada.id))); }, "DELETE",
       "/friends/requests/{ada}", "", "ok"},
      {"ada declines what is gone", [&](auto&) { return outcome(run_awaitable(a.delete_friend_request(bob.id))); },
       "DELETE", "/friends/requests/{bob}", "", "Not found or no access"},
      {"removing a friend who is not one", [&](auto&) { return outcome(run_awaitable(a.remove_friend(bob.id))); },
       "DELETE", "/friends/{bob}", "", "Not found or no access"},
  };
  for (const RouteRow& row : rows) {
    SCOPED_TRACE(row.what);
    // The list already holds the sign-in requests and those of earlier rows, so only its growth is
    // compared. Exactly one more means that the call neither stayed silent nor sent anything
    // extra. The test stops otherwise, since last() would then return a request that belongs to
    // another call.
    const std::size_t before = service.requests().size();
    EXPECT_EQ(row.call(*this), row.outcome);
    ASSERT_EQ(service.requests().size(), before + 1);
    const RecordedRequest sent = last();
    // The ids are only known at run time, so the table holds marks in their place. Both marks are
    // five characters long, hence the fixed 5, and only the first occurrence of each is replaced,
    // which is enough for these rows.
    auto fill = [&](std::string text) {
      for (const auto& [mark, id] : {std::pair{"{ada}", ada.id}, {"{bob}", bob.id}}) {
        if (const auto at = text.find(mark); at != std::string::npos) text.replace(at, 5, map::uuid_text(id));
      }
      return text;
    };
    EXPECT_EQ(sent.method, row.method);
    EXPECT_EQ(sent.target, fill(row.target));
    EXPECT_EQ(sent.body, fill(row.body));
    // Holds in both directions: a request with a body must name its type, and one without a body
    // must not.
    EXPECT_EQ(sent.header("content-type").has_value(), !sent.body.empty());
    const bool by_bob = sent.header("authorization") == "Bearer " + bob.credentials.get()->token;
    const bool by_ada = sent.header("authorization") == "Bearer " + ada.credentials.get()->token;
    EXPECT_TRUE(by_ada || by_bob);
    EXPECT_TRUE(sent.header("x-korvel-client-version").has_value());
  }
}

// Ada asked and bob removes, so the side that accepted can end the friendship too. The check then
// reads ada's list, the one belonging to the account that did nothing.
TEST_F(SocialRoutesTest, RemovingAFriendEndsItForBoth) {
  ASSERT_TRUE(run_awaitable(ada.client.send_friend_request(bob.id)));
  ASSERT_TRUE(run_awaitable(bob.client.accept_friend_request(ada.id)));
  EXPECT_EQ(outcome(run_awaitable(bob.client.remove_friend(ada.id))), "ok");
  EXPECT_EQ(last().target, "/friends/" + map::uuid_text(ada.id));
  auto left = run_awaitable(ada.client.friends());
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->empty());
}

// A path id is written lower-case whatever the text it was read from.
TEST_F(SocialRoutesTest, PathIdsAreLowerCase) {
  const auto upper = map::parse_uuid_text("5A0D1E00-0000-4000-8000-0000000000AB").value();
  // No account has this id, so a refusal is expected. The request has still gone out by then, and
  // its target is what matters here.
  EXPECT_EQ(outcome(run_awaitable(ada.client.block_user(upper))), "Not found or no access");
  EXPECT_EQ(last().target, "/blocks/5a0d1e00-0000-4000-8000-0000000000ab");
}

TEST_F(SocialRoutesTest, RoutesSendNothingWithoutACredential) {
  // Uses the same service address with an empty source of its own, so a request sent by mistake
  // would be recorded and counted below.
  CloudApiClient signed_out(service.base_url(), CredentialSource{});
  const boost::uuids::uuid someone = bob.id;
  const std::vector<std::pair<const char*, std::function<std::string()>>> calls = {
      {"friends", [&] { return outcome(run_awaitable(signed_out.friends())); }},
      {"lookup", [&] { return outcome(run_awaitable(signed_out.lookup("bob"))); }},
      {"send_friend_request", [&] { return outcome(run_awaitable(signed_out.send_friend_request(someone))); }},
      {"friend_requests", [&] { return outcome(run_awaitable(signed_out.friend_requests())); }},
      {"accept_friend_request", [&] { return outcome(run_awaitable(signed_out.accept_friend_request(someone))); }},
      {"delete_friend_request", [&] { return outcome(run_awaitable(signed_out.delete_friend_request(someone))); }},
      {"remove_friend", [&] { return outcome(run_awaitable(signed_out.remove_friend(someone))); }},
      {"blocks", [&] { return outcome(run_awaitable(signed_out.blocks())); }},
      {"block_user", [&] { return outcome(run_awaitable(signed_out.block_user(someone))); }},
      {"unblock_user", [&] { return outcome(run_awaitable(signed_out.unblock_user(someone))); }},
  };
  // Signing in ada and bob has already filled the list, so the count is compared with this one and
  // not with zero.
  const std::size_t before = service.requests().size();
  for (const auto& [what, call] : calls) {
    SCOPED_TRACE(what);
    EXPECT_EQ(call(), "Not signed in: no credential configured");
  }
  EXPECT_EQ(service.requests().size(), before);
}

// What the lists make of the service's answers, odd ones included: a whole
// answer fails on one bad element, and nothing partial comes back.
TEST_F(SocialRoutesTest, ListAnswersAreReadStrictly) {
  // One canned answer, the call that reads it and the text it must come to.
  struct Row {
    const char* what;
    const char* method;
    const char* path;
    const char* body;  // the answer's
    std::function<std::string()> call;
    const char* outcome;  // one ending in ": " fixes only the kind of failure
  };
  auto& a = ada.client;
  auto friends = [&] {
    auto r = run_awaitable(a.friends());
    return r ? names(*r) : outcome(r);
  };
  auto requests = [&] {
    auto r = run_awaitable(a.friend_requests());
    if (!r) return outcome(r);
    // Gives both counts and the first incoming nickname: one incoming request without a nickname
    // reads "1 in, 0 out, (none)", and "-" means that there is no incoming request to name.
    return fmt::format("{} in, {} out, {}", r->incoming.size(), r->outgoing.size(),
                       r->incoming.empty() ? "-" : r->incoming[0].nickname.value_or("(none)"));
  };
  auto blocks = [&] {
    auto r = run_awaitable(a.blocks());
    if (!r) return outcome(r);
    // An empty list gives "none", while a first block without a nickname gives "(none)", so the
    // two cannot be confused.
    return r->empty() ? std::string("none") : r->front().nickname.value_or("(none)");
  };
  // The first row names the same user twice, once with a time offset and once with Z, and both
  // entries must come back: nothing is merged or dropped. The top-level array does hold an object
  // with "data", but the envelope itself has to be the object.
  const Row rows[] = {
      {"no nickname, null nickname, and keys it does not know", "GET", "/friends",
       R"({"data":[{"user_id":"5a0d1e00-0000-4000-8000-0000000000ab","since":"2026-01-02T03:04:05+01:00"},
                   {"user_id":"5a0d1e00-0000-4000-8000-0000000000ab","nickname":null,"since":"2026-01-02T03:04:05Z",
                    "extra":1}]})",
       friends, "(none),(none)"},
      {"an empty list", "GET", "/friends", R"({"data":[]})", friends, ""},
      {"one element without since", "GET", "/friends",
       R"({"data":[{"user_id":"5a0d1e00-0000-4000-8000-0000000000ab","nickname":"x","since":"2026-01-02T03:04:05Z"},
                   {"user_id":"5a0d1e00-0000-4000-8000-0000000000ab","nickname":"y"}]})",
       friends, "Serialization error: missing field `since`"},
      {"a nickname that is a number", "GET", "/friends",
       R"({"data":[{"user_id":"5a0d1e00-0000-4000-8000-0000000000ab","nickname":7,"since":"2026-01-02T03:04:05Z"}]})",
       friends, "Serialization error: invalid type: integer `7`, expected a string"},
      {"a top-level array", "GET", "/friends", R"([{"data":[]}])", friends,
       "Serialization error: missing data field in response envelope"},
      {"not JSON", "GET", "/friends", "<html>", friends, "Network error: "},
      {"requests without outgoing", "GET", "/friends/requests", R"({"data":{"incoming":[]}})", requests,
       "Serialization error: missing field `outgoing`"},
      {"a request without nickname", "GET", "/friends/requests",
       R"({"data":{"incoming":[{"user_id":"5a0d1e00-0000-4000-8000-0000000000ab","created_at":"2026-01-02T03:04:05Z"}],
                   "outgoing":[]}})",
       requests, "1 in, 0 out, (none)"},
      {"a malformed id", "GET", "/friends/requests",
       R"({"data":{"incoming":[{"user_id":"nope","created_at":"2026-01-02T03:04:05Z"}],"outgoing":[]}})", requests,
       "Serialization error: "},
      {"a block with a null nickname", "GET", "/blocks",
       R"({"data":[{"user_id":"5a0d1e00-0000-4000-8000-0000000000ab","nickname":null,"created_at":"2026-01-02T03:04:05Z"}]})",
       blocks, "(none)"},
      {"a block without created_at", "GET", "/blocks",
       R"({"data":[{"user_id":"5a0d1e00-0000-4000-8000-0000000000ab"}]})", blocks,
       "Serialization error: missing field `created_at`"},
      {"data that is not a list", "GET", "/blocks", R"({"data":{}})", blocks, "Serialization error: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row sets up its own answer just before the call. The status is 200, so the failures
    // come from the body alone.
    service.fail(row.method, row.path, HttpReply::json(200, row.body), 1);
    const std::string got = row.call();
    // None of the full messages ends in a colon and a blank, so that ending can mark a row where
    // only the start is compared. An empty outcome does not match it and is compared exactly, as
    // the empty friends list needs.
    if (std::string_view(row.outcome).ends_with(": ")) {
      EXPECT_TRUE(got.starts_with(row.outcome)) << got;
    } else {
      EXPECT_EQ(got, row.outcome);
    }
  }
}

// The service's refusals, each its own variant; the unit routes take any
// success status without reading the body.
TEST_F(SocialRoutesTest, RefusalsAndBareSuccess) {
  // This refusal has a message of its own, chosen for a 403 that carries this error code.
  service.fail("GET", "/friends", HttpReply::json(403, R"({"error":"email_not_verified"})"), 1);
  EXPECT_EQ(outcome(run_awaitable(ada.client.friends())), "Verify your email to use cloud features");
  // The same kind of body makes a list call fail, as the "not JSON" row above shows; block_user
  // has nothing to read from it.
  service.fail("PUT", "/blocks/", HttpReply::text(200, "not json at all"), 1);
  EXPECT_EQ(outcome(run_awaitable(ada.client.block_user(bob.id))), "ok");
  // For other failures, the message is made of the status and the service's error text, here 500
  // and "down".
  service.fail("DELETE", "/blocks/", HttpReply::json(500, R"({"error":"down"})"), 1);
  EXPECT_EQ(outcome(run_awaitable(ada.client.unblock_user(bob.id))), "Network error: HTTP 500: down");

  // An account whose email was never verified is refused by the service.
  service.with_state(
      [&](korvel::test::StandInState& s) { s.account_by_id(map::uuid_text(ada.id))->email_verified_at.reset(); });
  // Unlike the canned 403 at the start, this refusal follows from the service's own state. The
  // session token was left alone, so the cleared email_verified_at is what makes the difference.
  EXPECT_EQ(outcome(run_awaitable(ada.client.blocks())), "Verify your email to use cloud features");
}

}  // namespace
}  // namespace korvel::cloud::api
