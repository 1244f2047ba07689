// How the cloud map back-end reads answers: the error of each status on
// every route, the "data" envelope, the records only the service sends, a
// refused credential, the request core's limits and cancellation.

#include <chrono>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cloud/api/service_address.h"
#include "cloud/maps/map_routes.h"
#include "support/http_route_server.h"
#include "support/log_capture.h"

namespace korvel::cloud::maps {
namespace {

using namespace std::chrono_literals;
using namespace routes;
using ::testing::HasSubstr;
using ::testing::Not;
using test::HttpReply;

class CloudMapperAnswers : public ::testing::Test {
 protected:
  // Registers one handler for five methods under the prefix "/", so any path the mapper calls gets
  // the current `reply`. That includes "/me", which the mapper asks after a 401; a test that wants
  // a different answer there adds its own route.
  CloudMapperAnswers() {
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
      server.route_prefix(method, "/", [this](const test::RecordedRequest&) {
        // The reply is copied under the lock because tests replace it from another thread, and
        // several requests may be answered at once.
        std::lock_guard lock(mutex);
        return reply;
      });
    }
  }

  void answer(HttpReply next) {
    std::lock_guard lock(mutex);
    reply = std::move(next);
  }

  test::HttpRouteServer server;
  std::mutex mutex;
  HttpReply reply = HttpReply::text(204, "");
  api::CredentialSource credentials{token("tok")};
  // Built from `server` and `credentials`, so it has to be declared after both.
  CloudMapper mapper{server.base_url(), credentials};
};

// `display` is the complete error text, compared for equality, so a change in wording or spacing
// fails on every route.
struct StatusCase {
  unsigned status;
  std::string body;
  std::string display;
};

TEST_F(CloudMapperAnswers, EveryRouteMapsEachErrorStatus) {
  // Shows where the text comes from. A string in "error" is used as it stands, and may itself hold
  // JSON with a code, as in the email case. When "error" is not a string, as with 3, or the body
  // is not JSON, the raw body is shown. 404 and 426 ignore the body. In the version case
  // "version_unavailable: 2.0 " loses its prefix and trailing space, leaving "2.0". 429 and 500
  // become network errors that carry the number.
  const std::vector<StatusCase> statuses = {
      {401, "", "Not signed in: "},
      {401, R"({"error":"session expired"})", "Not signed in: session expired"},
      {403, R"({"error":"{\"code\":\"email_not_verified\"}"})", "Verify your email to use cloud features"},
      {403, R"({"error":3})", R"(Permission denied: {"error":3})"},
      {403, "plain words", "Permission denied: plain words"},
      {404, R"({"error":"ignored"})", "Not found or no access"},
      {409, R"({"error":"taken"})", "Name unavailable: taken"},
      {409, R"({"error":"version_unavailable: 2.0 "})", "Version 2.0 is already taken; choose a new one"},
      {426, "old", "This version of korvel is out of date; please update"},
      {429, "slow down", "Network error: HTTP 429: slow down"},
      {500, R"({"error":"x"})", "Network error: HTTP 500: x"},
  };
  // Runs every status against every route, so a route added to `route_cases()` is held to the same
  // error texts.
  for (const RouteCase& route : route_cases()) {
    for (const StatusCase& s : statuses) {
      SCOPED_TRACE(route.name + ", status " + std::to_string(s.status) + " " + s.body);
      // Without this, the cases after the first 401 would stop at the missing credential and never
      // reach the server.
      credentials.set(token("tok"));  // a 401 signs out
      answer(HttpReply::json(s.status, s.body));
      const CloudStatus status = route.run(mapper);
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error().display(), s.display);
    }
  }
}

// Operations that read a record, and one that reads none, for the envelope.
TEST_F(CloudMapperAnswers, EnvelopeReadings) {
  struct Case {
    std::string name;
    unsigned status;
    std::string body;
    std::optional<std::string> error;  // none: success
  };
  // Both calls below expect a list, so an empty array is a success while null and an object are
  // type errors. A bare array is refused even though its contents would fit.
  const std::vector<Case> cases = {
      {"empty list", 200, R"({"data":[]})", std::nullopt},
      {"other members ignored", 200, R"({"meta":{"n":1},"data":[],"more":true})", std::nullopt},
      {"bare array", 200, "[]", "Serialization error: Missing data field in response"},
      {"no data member", 200, R"({"areas":[]})", "Serialization error: Missing data field in response"},
      {"data null", 200, R"({"data":null})", "Serialization error: invalid type: null, expected a sequence"},
      {"data object", 200, R"({"data":{}})", "Serialization error: invalid type: map, expected a sequence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer(HttpReply::json(c.status, c.body));
    // Two operations read the same answer, which shows that the envelope rules do not belong to
    // one record type.
    auto areas = run_awaitable(mapper.list_areas());
    auto rows = run_awaitable(mapper.sync_state());
    if (!c.error) {
      ASSERT_TRUE(areas) << areas.error().display();
      EXPECT_TRUE(areas->empty());
      ASSERT_TRUE(rows) << rows.error().display();
      ASSERT_TRUE(rows->has_value());  // present, even when empty
      EXPECT_TRUE((*rows)->empty());
    } else {
      ASSERT_FALSE(areas);
      ASSERT_FALSE(rows);
      EXPECT_THAT(areas.error().display(), HasSubstr(*c.error));
      EXPECT_THAT(rows.error().display(), HasSubstr(*c.error));
    }
  }

  // A success without JSON: a record cannot come of it, bare success can.
  for (const unsigned status : {200U, 201U, 204U}) {
    SCOPED_TRACE(status);
    answer(HttpReply::text(status, status == 204 ? "" : "not json"));
    // `create_shape` and `update_room` must hand back something read from the answer, so a success
    // status without JSON is an error for them.
    auto made = run_awaitable(mapper.create_shape(kArea, {}));
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.error().is<CloudError::Network>()) << made.error().display();
    auto room = run_awaitable(mapper.update_room({kArea, 1}, {}));
    ASSERT_FALSE(room);
    EXPECT_TRUE(room.error().is<CloudError::Network>()) << room.error().display();
    // These three return bare success and so are content with the status.
    EXPECT_TRUE(run_awaitable(mapper.update_shape(kArea, kItem, {})));
    EXPECT_TRUE(run_awaitable(mapper.delete_area_property(kArea, "p")));
    EXPECT_TRUE(run_awaitable(mapper.add_room_tag({kArea, 1}, "t")));
  }
}

TEST_F(CloudMapperAnswers, RecordsOnlyTheServiceSends) {
  // The closing brace is left off so that a case can add further members to the row, or close it
  // and start another.
  const std::string row = R"({"area_id":")" + kAreaText + R"(","rev":5,"access_fingerprint":"0123456789abcdef")";
  struct SyncCase {
    std::string name;
    std::string data;
    std::optional<std::string> error;
  };
  // Unknown keys are ignored, but each required one must be there with the right type.
  // 9223372036854775808 is one more than the largest signed 64-bit integer, and must be refused,
  // not wrapped or rounded. One bad row fails the whole answer, so a caller does not mistake a
  // partial listing for a full one.
  const std::vector<SyncCase> sync_cases = {
      {"row with extra keys", "[" + row + R"(,"name":"x","updated_at":"t"}])", std::nullopt},
      {"no fingerprint", R"([{"area_id":")" + kAreaText + R"(","rev":5}])", "missing field `access_fingerprint`"},
      {"rev as text", R"([{"area_id":")" + kAreaText + R"(","rev":"5","access_fingerprint":"f"}])",
       "invalid type"},
      {"rev with a fraction", R"([{"area_id":")" + kAreaText + R"(","rev":5.5,"access_fingerprint":"f"}])", ""},
      {"rev past 64 bits", R"([{"area_id":")" + kAreaText + R"(","rev":9223372036854775808,"access_fingerprint":"f"}])",
       ""},
      {"one bad row fails all", "[" + row + R"(},{"rev":1}])", "missing field `area_id`"},
  };
  for (const SyncCase& c : sync_cases) {
    SCOPED_TRACE(c.name);
    answer(HttpReply::json(200, R"({"data":)" + c.data + "}"));
    auto rows = run_awaitable(mapper.sync_state());
    if (!c.error) {
      ASSERT_TRUE(rows) << rows.error().display();
      ASSERT_EQ((*rows)->size(), 1U);
      // Two dereferences: the first opens the result, the second the optional inside it.
      EXPECT_EQ((**rows)[0], (map::SyncRow{kArea, 5, "0123456789abcdef"}));
    } else {
      ASSERT_FALSE(rows);
      EXPECT_TRUE(rows.error().is<CloudError::Serialization>());
      EXPECT_THAT(rows.error().display(), HasSubstr(*c.error));
    }
  }

  // The three records share an id, so the count of 3 below also shows that the list is not merged
  // by id. A leaves the optional members out, B sets them, and C sends a null nickname, which
  // reads as none.
  answer(HttpReply::json(200, R"({"data":[)"
                              R"({"id":")" + kAtlasText + R"(","name":"A","created_at":"2026-01-02T03:04:05Z","area_count":2},)"
                              R"({"id":")" + kAtlasText + R"(","name":"B","created_at":"2026-01-02T03:04:05Z","area_count":0,)"
                              R"("is_owner":false,"can_admin":true,"owner_nickname":"ann","description":"d"},)"
                              R"({"id":")" + kAtlasText + R"(","name":"C","created_at":"2026-01-02T03:04:05Z","area_count":1,)"
                              R"("owner_nickname":null}]})"));
  auto atlases = run_awaitable(mapper.list_atlases());
  ASSERT_TRUE(atlases) << atlases.error().display();
  ASSERT_EQ(atlases->size(), 3U);
  EXPECT_EQ((*atlases)[0].name, "A");
  EXPECT_TRUE((*atlases)[0].is_owner);  // absent: the viewer's own
  EXPECT_FALSE((*atlases)[0].can_admin);
  EXPECT_EQ((*atlases)[0].area_count, 2);
  EXPECT_FALSE((*atlases)[1].is_owner);
  EXPECT_TRUE((*atlases)[1].can_admin);
  EXPECT_EQ((*atlases)[1].owner_nickname, "ann");
  EXPECT_EQ((*atlases)[2].owner_nickname, std::nullopt);

  // Leaving `is_owner` out is allowed, but null is not. The two `area_count` cases repeat a member
  // the record already has; since the last value counts, 1.5 or "1" replaces the good 1 and the
  // record is refused.
  for (const std::string bad : {R"("is_owner":null)", R"("area_count":1.5)", R"("area_count":"1")"}) {
    SCOPED_TRACE(bad);
    answer(HttpReply::json(200, R"({"data":[{"id":")" + kAtlasText +
                                    R"(","name":"A","created_at":"2026-01-02T03:04:05Z","area_count":1,)" + bad +
                                    "}]}"));
    auto refused = run_awaitable(mapper.list_atlases());
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is<CloudError::Serialization>());
  }

  // The whole body is one value first: a repeated member keeps its last.
  answer(HttpReply::json(200, R"({"data":{"id":")" + kAreaText + R"(","nickname":"n","id":")" + kItemText + R"("}})"));
  auto viewer = run_awaitable(mapper.viewer_identity());
  ASSERT_TRUE(viewer) << viewer.error().display();
  // The item's id came second in the object, so it is the one kept.
  EXPECT_EQ(map::uuid_text(viewer->value()), kItemText);
  // A null viewer is an error here, not a success without an identity.
  answer(HttpReply::json(200, R"({"data":null})"));
  auto no_viewer = run_awaitable(mapper.viewer_identity());
  ASSERT_FALSE(no_viewer);
  EXPECT_TRUE(no_viewer.error().is<CloudError::Serialization>());
}

TEST_F(CloudMapperAnswers, RefusedCredentialSignsOutOnce) {
  // The catch-all route gives this 401 to the "/me" check as well, so the account confirms the
  // refusal and the sign-in is dropped.
  answer(HttpReply::json(401, R"({"error":"expired"})"));
  const std::uint64_t before = credentials.auth_generation();
  std::vector<std::future<CloudResult<std::optional<SyncRows>>>> calls;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // The promise is shared with its thread, so it lives until the thread has set the result.
    // Results are checked on the main thread, where an ASSERT can end the test.
    auto promise = std::make_shared<std::promise<CloudResult<std::optional<SyncRows>>>>();
    calls.push_back(promise->get_future());
    threads.emplace_back([this, promise] { promise->set_value(run_awaitable(mapper.sync_state())); });
  }
  for (std::thread& t : threads) t.join();
  for (auto& call : calls) {
    auto result = call.get();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<CloudError::NotSignedIn>());
  }
  // Up to four requests are refused for the same token, yet the generation moves by exactly one:
  // the first drop removes the token and the others find it gone.
  EXPECT_EQ(credentials.auth_generation(), before + 1);
  EXPECT_FALSE(credentials.has_credential());
  EXPECT_FALSE(mapper.has_credential());

  // The next request goes unsent rather than with the dead token.
  const std::size_t sent = server.request_count();
  auto after = run_awaitable(mapper.list_areas());
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().display(), "Not signed in: no credential configured");
  EXPECT_EQ(server.request_count(), sent);

  // A refusal of a token already replaced leaves the new sign-in alone.
  credentials.set(token("fresh"));
  // The drop names the token that was refused. "tok" no longer matches the current "fresh", so
  // nothing is removed and the call returns false.
  EXPECT_FALSE(credentials.drop_rejected(token("tok")));
  EXPECT_EQ(credentials.get()->token, "fresh");
}

// A map request turned away while the account still takes the token is a
// moment's refusal: the sign-in stays and the next request carries it.
TEST_F(CloudMapperAnswers, ARefusalTheAccountDoesNotConfirmKeepsTheSignIn) {
  // This exact route takes precedence over the fixture's prefix route, so "/me" accepts the token
  // while every other path refuses it.
  server.route("GET", "/me", [](const test::RecordedRequest&) {
    return HttpReply::json(200, R"({"data":{"id":"0a0a0a0a-0000-4000-8000-000000000001"}})");
  });
  answer(HttpReply::json(401, R"({"error":"try again"})"));
  const std::uint64_t before = credentials.auth_generation();
  auto refused = run_awaitable(mapper.sync_state());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "Not signed in: try again");
  EXPECT_TRUE(credentials.has_credential());
  // An unchanged generation shows that the credential was not dropped and set again in between.
  EXPECT_EQ(credentials.auth_generation(), before);
  const auto requests = server.requests();
  // One map request and one account check, the latter carrying the same token; the map request is
  // not repeated.
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[1].path, "/me");
  EXPECT_EQ(requests[1].header("authorization"), "Bearer tok");

  // An unanswered check keeps the sign-in too.
  server.route("GET", "/me", [](const test::RecordedRequest&) {
    HttpReply reply;
    reply.stall = HttpReply::Stall::HangUp;
    return reply;
  });
  ASSERT_FALSE(run_awaitable(mapper.sync_state()));
  EXPECT_TRUE(credentials.has_credential());

  // The token was not set again in this test, so the header below proves that the original sign-in
  // survived both refusals.
  answer(HttpReply::json(200, R"({"data":[]})"));
  ASSERT_TRUE(run_awaitable(mapper.list_areas()));
  EXPECT_EQ(server.requests().back().header("authorization"), "Bearer tok");
}

// A session that read another address from the settings than the one the
// account signed in at sends that account's token nowhere.
TEST_F(CloudMapperAnswers, ATokenIssuedElsewhereIsNotSent) {
  // The third field is the address the token was issued at. It differs from the server's, so the
  // request ends before it is sent and the count stays 0.
  credentials.set(api::Credential{api::CredentialKind::Session, "tok", "https://api.example"});
  answer(HttpReply::json(200, R"({"data":[]})"));
  auto listed = run_awaitable(mapper.list_areas());
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().display(), "Not signed in: " + std::string(api::kSignInElsewhere));
  EXPECT_EQ(server.request_count(), 0U);
  // The same token with the matching address is sent, so the address alone made the difference.
  // `service_address` puts the base URL into the form credentials are compared in.
  credentials.set(api::Credential{api::CredentialKind::Session, "tok", api::service_address(server.base_url())});
  ASSERT_TRUE(run_awaitable(mapper.list_areas()));
  EXPECT_EQ(server.requests().back().header("authorization"), "Bearer tok");
}

TEST_F(CloudMapperAnswers, LogsTwoLinesPerAnsweredRequest) {
  test::LogCapture log;
  answer(HttpReply::json(200, R"({"data":[]})"));
  ASSERT_TRUE(run_awaitable(mapper.list_areas()));
  answer(HttpReply::json(404, ""));
  ASSERT_FALSE(run_awaitable(mapper.delete_label(kArea, kItem)));
  const std::string areas = server.base_url() + "/areas";
  const std::string label = server.base_url() + "/areas/" + kAreaText + "/labels/" + kItemText;
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("GET " + areas + " - (initiating)"));
  EXPECT_THAT(text, HasSubstr("GET " + areas + " - 200 OK"));
  // The line break is part of the check: the status line begins with the same text, so without it
  // this would match even if the first line were absent.
  EXPECT_THAT(text, HasSubstr("DELETE " + label + "\n"));
  EXPECT_THAT(text, HasSubstr("DELETE " + label + " - 404 Not Found"));
  EXPECT_THAT(text, HasSubstr("korvel_cloud::backends::cloud"));
  // Request lines must not carry the authorization header, as its token would end up in the log.
  EXPECT_THAT(text, Not(HasSubstr("Bearer")));
}

TEST_F(CloudMapperAnswers, RefusedBeforeAnythingIsSent) {
  struct Case {
    std::string name;
    std::function<CloudStatus()> run;
    std::string error;
  };
  // "." and ".." are special segments in a URL path: resolving ".." drops the segment before it,
  // so the request would reach a different route from the one meant. Infinity and NaN have no form
  // in JSON, so such a patch or exit cannot be written.
  const std::vector<Case> cases = {
      {"dot tag", [&] { return run_awaitable(mapper.add_room_tag({kArea, 1}, ".")); }, "Invalid input: ."},
      {"dot-dot tag", [&] { return run_awaitable(mapper.remove_room_tag({kArea, 1}, "..")); }, "Invalid input: .."},
      {"dot-dot property", [&] { return run_awaitable(mapper.set_area_property(kArea, "..", "v")); },
       "Invalid input: .."},
      {"dot room property", [&] { return run_awaitable(mapper.delete_room_property({kArea, 1}, ".")); },
       "Invalid input: ."},
      {"empty area property", [&] { return run_awaitable(mapper.set_area_property(kArea, "", "v")); },
       "Invalid input: the name is empty"},
      {"empty room property", [&] { return run_awaitable(mapper.delete_room_property({kArea, 1}, "")); },
       "Invalid input: the name is empty"},
      {"empty tag", [&] { return run_awaitable(mapper.add_room_tag({kArea, 1}, "")); },
       "Invalid input: the name is empty"},
      {"coordinate not finite",
       [&] {
         map::RoomUpdates u;
         u.x = std::numeric_limits<float>::infinity();
         auto r = run_awaitable(mapper.update_room({kArea, 1}, u));
         // Drops the record and keeps the error, so that operations returning different types fit
         // the one `run` signature.
         return r ? CloudStatus{} : CloudStatus(r.error());
       },
       "Invalid input: Cannot write a room patch"},
      {"weight not finite",
       [&] {
         map::ExitArgs a;
         a.weight = std::numeric_limits<float>::quiet_NaN();
         auto r = run_awaitable(mapper.create_room_exit({kArea, 1}, a));
         return r ? CloudStatus{} : CloudStatus(r.error());
       },
       "Invalid input: Cannot write an exit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture for each case, so that a logged URL is blamed on the case that caused it.
    test::LogCapture log;
    const CloudStatus status = c.run();
    ASSERT_FALSE(status);
    EXPECT_THAT(status.error().display(), HasSubstr(c.error));
    EXPECT_THAT(log.text(), Not(HasSubstr(server.base_url())));
  }
  // A token that cannot go into a header is a request that cannot be built.
  credentials.set(token("tok\r\nx-evil: 1"));
  auto broken = run_awaitable(mapper.list_areas());
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().is<CloudError::Network>()) << broken.error().display();
  // Covers the whole test: none of the table's cases nor the broken token reached the server.
  EXPECT_EQ(server.request_count(), 0U);
}

TEST_F(CloudMapperAnswers, StalledAnswersEndAtTheLimitAndShutdownEndsRequestsInFlight) {
  http::HttpLimits quick = api::ApiLimits{}.json;
  // Only the total time is shortened. The 5-second bound below is far looser than 300 ms, so a
  // slow machine does not fail the test.
  quick.total_timeout = 300ms;
  CloudMapper hurried{server.base_url(), credentials, quick};
  HttpReply stalled = HttpReply::json(200, R"({"data":[]})");
  stalled.stall = HttpReply::Stall::BeforeHead;
  answer(stalled);
  const auto began = std::chrono::steady_clock::now();
  auto timed_out = run_awaitable(hurried.list_areas());
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(timed_out.error().is<CloudError::Network>());
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);

  // The default limits would hold this one for many seconds.
  auto pending = std::async(std::launch::async, [this] { return run_awaitable(mapper.sync_state()); });
  // The first request was the timed-out one. Waiting for the second to arrive ensures that
  // shutdown meets a request in flight and not one still to be sent.
  ASSERT_TRUE(server.wait_for_requests(2));
  const auto cancelled_at = std::chrono::steady_clock::now();
  mapper.shutdown();
  // Waits with a limit before `get()`, which would otherwise block for as long as the request
  // does.
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 5s);
  auto cancelled = pending.get();
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is<CloudError::Network>());
  // Shutdown is lasting: a request made afterwards fails as well, with the same kind of error as
  // the one it interrupted.
  auto later = run_awaitable(mapper.delete_area(kArea));
  ASSERT_FALSE(later);
  EXPECT_TRUE(later.error().is<CloudError::Network>());
}

}  // namespace
}  // namespace korvel::cloud::maps
