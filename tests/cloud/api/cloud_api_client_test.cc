/*
 * Runs a real CloudApiClient against a local HTTP test server and checks both sides of each
 * exchange: the request as the server recorded it and the result as the caller receives it. A call
 * returns an awaitable, run_awaitable drives it to its end, and a successful body passes through
 * the read_value overload into a Probe. The fixture shares one server, one credential source and
 * one client; tests steer them between requests by planting replies and replacing the credential.
 * Most checks are tables whose rows run in order on that shared state, so a row may depend on the
 * ones before it.
 */
#include "cloud/api/cloud_api_client.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/version.h"
#include "cloud/run_awaitable.h"
#include "support/http_route_server.h"

namespace korvel::cloud::api {
namespace {

using namespace std::chrono_literals;
using korvel::test::HttpReply;
using korvel::test::HttpRouteServer;
using korvel::test::RecordedRequest;
using korvel::test::run_awaitable;

// A record for the envelope's "data".
struct Probe {
  // Required by the field table in read_value, whereas an absent count leaves its 0, which is why
  // a reply with only a name reads as "record n/0".
  std::string name;
  std::int64_t count = 0;
};

// No test calls this by name; requests typed with Probe reach it when they read the envelope's
// "data". It has to stand beside Probe in the same namespace to be found for that type.
Status read_value(const Json& v, Probe& out) {
  // The last argument says whether the key must be present. Without name the read fails with
  // "missing field `name`"; without count it succeeds.
  static const std::array fields{KORVEL_WIRE_FIELD(Probe, name, true), KORVEL_WIRE_FIELD(Probe, count, false)};
  // The text "Probe" ends up in error messages, as in "invalid type: null, expected struct Probe",
  // so changing it breaks a row below.
  return wire::read_record(v, out, "Probe", fields);
}

// Takes the text as it is, without checking it, which lets a test plant a token holding a line
// break.
Credential token(std::string text) { return Credential{CredentialKind::Session, std::move(text)}; }

// Shortens only the JSON time limit, so the reply that stalls on purpose fails after half a second
// instead of holding up the run. Clients that a test builds without passing limits keep the
// defaults.
ApiLimits quick_limits() {
  ApiLimits limits;
  limits.json.total_timeout = 500ms;
  return limits;
}

class CloudApiClientTest : public ::testing::Test {
 protected:
  // Gives every path of the five methods a readable Probe answer, so a test that only looks at
  // requests needs no routes of its own.
  CloudApiClientTest() {
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
      server.route_prefix(method, "/",
                          [](const RecordedRequest&) { return HttpReply::json(200, R"({"data":{"name":"ok"}})"); });
    }
  }

  // Answers every request with `reply`.
  void answer_with(HttpReply reply) {
    // Registers the same prefix again and counts on the newer route taking over, as the loops
    // below call this once per row. PUT and PATCH are not in the list and keep the constructor's
    // answer.
    for (const char* method : {"GET", "POST", "DELETE"}) {
      // The reply is captured by value because the handler runs long after this function has
      // returned.
      server.route_prefix(method, "/", [reply](const RecordedRequest&) { return reply; });
    }
  }

  // Member order matters: the client's initializer reads server.base_url() and takes the
  // credentials, so both must be built before it. Destruction runs the other way and ends the
  // client first.
  HttpRouteServer server;
  CredentialSource credentials{token("tok-1")};
  CloudApiClient client{server.base_url(), credentials, quick_limits()};
};

// Pairs one client call with the exact request it must produce. The call takes the client as a
// parameter, so the table itself is not tied to one.
struct ShapeCase {
  const char* what;
  std::function<boost::asio::awaitable<bool>(const CloudApiClient&)> call;  // true when it succeeded
  std::string method;
  std::string target;
  bool bearer;
  std::optional<std::string> body;  // none: no body and no content type
};

// Turns a result of any type into a bool, so that get<Probe>, post_unit and send all fit the one
// signature in ShapeCase. The awaitable is taken by value and so lives in this coroutine's frame
// until it is awaited.
template <class T>
boost::asio::awaitable<bool> ok(boost::asio::awaitable<CloudResult<T>> op) {
  auto r = co_await std::move(op);
  co_return r.has_value();
}

// Every row goes to the same server with the same signed-in client, and one call must cause
// exactly one request.
TEST_F(CloudApiClientTest, EachShorthandSendsItsExactRequest) {
  // The keys go in against alphabetical order on purpose: a body that came out as alpha, zeta
  // would show that the members had been sorted.
  Json ordered = Json::object();
  ordered["zeta"] = 1;
  ordered["alpha"] = "a b";
  const std::vector<ShapeCase> cases = {
      {"get", [](const CloudApiClient& c) { return ok(c.get<Probe>("/friends")); }, "GET", "/friends", true,
       std::nullopt},
      {"get_with_query keeps the pairs' order and form-encodes them",
       [](const CloudApiClient& c) {
         // Form encoding turns the blank into '+', '&' into %26, '/' into %2F, the two UTF-8 bytes
         // of é into %C3%A9 and '~' into %7E, while '*', '-', '.' and '_' stay as they are.
         return ok(c.get_with_query<Probe>("/shares", {{"direction", "given"}, {"q", "a b&c/é*-._~"}}));
       },
       "GET", "/shares?direction=given&q=a+b%26c%2F%C3%A9*-._%7E", true, std::nullopt},
      {"post keeps the body's member order",
       [ordered](const CloudApiClient& c) { return ok(c.post<Probe>("/things", ordered, true)); }, "POST", "/things",
       true, R"({"zeta":1,"alpha":"a b"})"},
      {"post without authentication carries no bearer while signed in",
       [](const CloudApiClient& c) { return ok(c.post<Probe>("/auth/start", std::nullopt, false)); }, "POST",
       "/auth/start", false, std::nullopt},
      {"post_unit with an empty object",
       [](const CloudApiClient& c) { return ok(c.post_unit("/auth/logout", Json::object(), true)); }, "POST",
       "/auth/logout", true, "{}"},
      {"delete", [](const CloudApiClient& c) { return ok(c.delete_("/shares/7")); }, "DELETE", "/shares/7", true,
       std::nullopt},
      {"send with PATCH",
       [](const CloudApiClient& c) {
         return ok(c.send(http::Method::Patch, "/shares/7", {}, Json::parse(R"({"can_edit":true})"), true));
       },
       "PATCH", "/shares/7", true, R"({"can_edit":true})"},
      {"send with PUT and no query pairs leaves out the '?'",
       [](const CloudApiClient& c) { return ok(c.send(http::Method::Put, "/prefs", {}, Json::array(), true)); }, "PUT",
       "/prefs", true, "[]"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const ShapeCase& c = cases[i];
    EXPECT_TRUE(run_awaitable(c.call(client))) << c.what;
    // Stops the test here, since back() would otherwise show an earlier request, or read an empty
    // list on the first row. Row 0 expects a count of 1, so a repeated send would be caught as
    // well.
    ASSERT_EQ(server.request_count(), i + 1) << c.what;
    const RecordedRequest seen = server.requests().back();
    EXPECT_EQ(seen.method, c.method) << c.what;
    EXPECT_EQ(seen.target, c.target) << c.what;
    // Comparing with nullopt demands that the header is absent, not just empty. The client is
    // signed in for every row, so only the call's own flag can leave the bearer out.
    EXPECT_EQ(seen.header("authorization"), c.bearer ? std::optional<std::string>("Bearer tok-1") : std::nullopt)
        << c.what;
    EXPECT_EQ(seen.header("x-korvel-client-version"), std::string(kVersion)) << c.what;
    // The content type follows the presence of a body, not its size: "{}" and "[]" carry it, while
    // a call given nullopt does not.
    EXPECT_EQ(seen.header("content-type"), c.body ? std::optional<std::string>("application/json") : std::nullopt)
        << c.what;
    EXPECT_EQ(seen.body, c.body.value_or("")) << c.what;
  }
}

TEST_F(CloudApiClientTest, TheBaseUrlLosesItsTrailingSlashesAndKeepsItsPath) {
  // This exact route answers with another name than the catch-all, so the check on r->name proves
  // which of the two was hit.
  server.route("GET", "/api/friends",
               [](const RecordedRequest&) { return HttpReply::json(200, R"({"data":{"name":"api"}})"); });
  const CloudApiClient doubled(server.base_url() + "//", credentials);
  // The getter returns the shortened form, not the text the client was built with.
  EXPECT_EQ(doubled.base_url(), server.base_url());
  ASSERT_TRUE(run_awaitable(doubled.get<Probe>("/friends")));
  // Had the slashes stayed, the target would have been "///friends".
  EXPECT_EQ(server.requests().back().target, "/friends");

  // One slash is dropped from "/api/" before "/friends" is added, which gives "/api/friends" with
  // the path part kept.
  const CloudApiClient with_path(server.base_url() + "/api/", credentials);
  auto r = run_awaitable(with_path.get<Probe>("/friends"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "api");
  EXPECT_EQ(server.requests().back().target, "/api/friends");

  // A base of nothing but slashes shrinks to an empty text, and building the client still
  // succeeds.
  EXPECT_EQ(CloudApiClient("///", credentials).base_url(), "");
  // Only slashes go: a blank stays and the URL then does not parse.
  const CloudApiClient blank(" " + server.base_url(), credentials);
  // A bad base URL is not reported by the constructor; it comes to light on the first request, as
  // a Network error.
  auto failed = run_awaitable(blank.get<Probe>("/friends"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is<CloudError::Network>()) << failed.error().display();
}

TEST_F(CloudApiClientTest, SignedOutAuthenticatedRequestsFailUnsentAndOthersGoWithoutBearer) {
  credentials.set(std::nullopt);
  // Covers a typed get, a typed post, delete_ and the general send. The list is built in full
  // before the loop body first runs, so all four calls have been made by then.
  for (auto result : {run_awaitable(client.get<Probe>("/friends")).error(),
                      run_awaitable(client.post<Probe>("/x", std::nullopt, true)).error(),
                      run_awaitable(client.delete_("/x")).error(),
                      run_awaitable(client.send(http::Method::Put, "/x", {}, std::nullopt, true)).error()}) {
    EXPECT_TRUE(result.is<CloudError::NotSignedIn>());
    EXPECT_EQ(result.display(), "Not signed in: no credential configured");
  }
  // Zero requests show that the missing credential is noticed before anything goes to the network.
  EXPECT_EQ(server.request_count(), 0U);

  // With the last argument false no credential is needed, so the same signed-out client gets
  // through. Sign-in itself depends on this.
  ASSERT_TRUE(run_awaitable(client.post_unit("/auth/start", std::nullopt, false)));
  ASSERT_EQ(server.request_count(), 1U);
  EXPECT_FALSE(server.requests()[0].header("authorization"));
}

TEST_F(CloudApiClientTest, EachRequestReadsTheCredentialCurrentWhenItStarts) {
  // The copy is made before the credential changes, so it can see "tok-2" only by reading the
  // shared source anew for each request.
  const CloudApiClient copy = client;
  ASSERT_TRUE(run_awaitable(copy.get<Probe>("/a")));
  credentials.set(token("tok-2"));  // a sign-in through the shared source
  ASSERT_TRUE(run_awaitable(copy.get<Probe>("/b")));
  const auto seen = server.requests();
  EXPECT_EQ(seen[0].header("authorization"), "Bearer tok-1");
  EXPECT_EQ(seen[1].header("authorization"), "Bearer tok-2");
}

TEST_F(CloudApiClientTest, ATokenThatCannotBeAHeaderFailsAsNetworkUnsent) {
  // The CR and LF would end the Authorization line early and make the rest a header of its own, so
  // the value has to be refused before sending.
  credentials.set(token("tok\r\nX-Admin: yes"));
  auto r = run_awaitable(client.get<Probe>("/friends"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<CloudError::Network>());
  EXPECT_EQ(r.error().display().find("tok"), std::string::npos) << "the token stays out of the message";
  EXPECT_EQ(server.request_count(), 0U);
}

// Sets one planted reply against the single text that outcome makes of it.
struct AnswerCase {
  const char* what;
  HttpReply reply;
  std::string expected;  // the display text, or "record <name>/<count>"
};

// Folds success and failure into one string, so the table needs just one column of expectations. A
// Probe of name "n" and count 3 becomes "record n/3", and an error becomes its display text.
std::string outcome(const CloudResult<Probe>& r) {
  if (r) return fmt::format("record {}/{}", r->name, r->count);
  return r.error().display();
}

TEST_F(CloudApiClientTest, ParseDataReadsTheEnvelopeOrTheErrorOfEachAnswer) {
  // The body would read well if it arrived whole, so the failure expected further down can only
  // come from the part that is never sent.
  HttpReply stalled = HttpReply::json(200, R"({"data":{"name":"never"}})");
  stalled.stall = HttpReply::Stall::AfterHead;
  stalled.stall_after_bytes = 4;
  // The first rows read a 200 envelope, the next ones map error statuses to sentences, and the
  // last ones decide how an error body becomes text. In that last group the byte E9 turns into C3
  // A9 under ISO-8859-1, but into the replacement character EF BF BD when no charset is named. The
  // megabyte row keeps kMaxServiceMessage letters and ends with "…".
  const std::vector<AnswerCase> cases = {
      {"an envelope with further members", HttpReply::json(200, R"({"meta":1,"data":{"name":"n","count":3},"x":[]})"),
       "record n/3"},
      {"a key given twice keeps its last value", HttpReply::json(200, R"({"data":{"name":"first","name":"second"}})"),
       "record second/0"},
      {"unknown keys are skipped", HttpReply::json(200, R"({"data":{"other":{"deep":[1]},"name":"n"}})"), "record n/0"},
      {"a bare array", HttpReply::json(200, "[1,2]"), "Serialization error: missing data field in response envelope"},
      {"an object without data", HttpReply::json(200, R"({"result":{}})"),
       "Serialization error: missing data field in response envelope"},
      {"a missing required key", HttpReply::json(200, R"({"data":{"count":1}})"),
       "Serialization error: missing field `name`"},
      {"null for a record", HttpReply::json(200, R"({"data":null})"),
       "Serialization error: invalid type: null, expected struct Probe"},
      {"a wrong type", HttpReply::json(200, R"({"data":{"name":5}})"),
       "Serialization error: invalid type: integer `5`, expected a string"},
      {"a fraction for an integer", HttpReply::json(200, R"({"data":{"name":"n","count":1.5}})"),
       "Serialization error: invalid type: floating point `1.5`, expected i64"},
      {"401 with an error string", HttpReply::json(401, R"({"error":"session expired"})"),
       "Not signed in: session expired"},
      {"403 whose error is an object keeps the whole body", HttpReply::json(403, R"({"error":{"code":1}})"),
       R"(Permission denied: {"error":{"code":1}})"},
      {"403 in plain text with the marker", HttpReply::text(403, "please: email_not_verified"),
       "Verify your email to use cloud features"},
      {"404", HttpReply::json(404, R"({"error":"gone"})"), "Not found or no access"},
      {"409 version conflict", HttpReply::json(409, R"({"error":"version_unavailable: 1.2.0"})"),
       "Version 1.2.0 is already taken; choose a new one"},
      {"426", HttpReply::json(426, R"({"error":"too old"})"), "This version of korvel is out of date; please update"},
      {"500 in plain text", HttpReply::text(500, "boom"), "Network error: HTTP 500: boom"},
      {"500 with an error string", HttpReply::json(500, R"({"error":"x"})"), "Network error: HTTP 500: x"},
      // An empty body or an error page says what happened in the status's words.
      {"502 with an empty body", HttpReply::text(502, ""), "Network error: HTTP 502: Bad Gateway"},
      {"500 with an HTML page", HttpReply::text(500, "<html><body><h1>Oops</h1></body></html>", "text/html"),
       "Network error: HTTP 500: Internal Server Error"},
      {"503 with markup labelled as text", HttpReply::text(503, "  <!DOCTYPE html><p>down</p>"),
       "Network error: HTTP 503: Service Unavailable"},
      {"599 with nothing to say", HttpReply::text(599, ""), "Network error: HTTP 599: the service gave no reason"},
      {"a 401 keeps its own words", HttpReply::text(401, "<b>expired</b>"), "Not signed in: <b>expired</b>"},
      {"a megabyte of error text is cut", HttpReply::text(500, std::string(1 << 20, 'e')),
       "Network error: HTTP 500: " + std::string(kMaxServiceMessage, 'e') + "…"},
      {"an error body in the charset it names", HttpReply::text(500, "caf\xE9", "text/plain; charset=ISO-8859-1"),
       "Network error: HTTP 500: caf\xC3\xA9"},
      {"an error body that is not UTF-8 and names no charset", HttpReply::text(500, "caf\xE9 ok"),
       "Network error: HTTP 500: caf\xEF\xBF\xBD ok"},
      {"an unknown charset reads as UTF-8", HttpReply::text(500, "na\xC3\xAFve", "text/plain; charset=x-unheard-of"),
       "Network error: HTTP 500: na\xC3\xAFve"},
  };
  // One client serves all rows, so an error answer must not spoil the request that follows it.
  for (const auto& c : cases) {
    answer_with(c.reply);
    EXPECT_EQ(outcome(run_awaitable(client.get<Probe>("/any"))), c.expected) << c.what;
  }

  // Bodies that do not decode, or never come whole, are the client's
  // failures: Network, with the reason.
  const std::vector<std::pair<HttpReply, std::string>> unreadable = {
      {HttpReply::json(200, ""), "Network error: error decoding response body: "},
      {HttpReply::text(200, "not json"), "Network error: error decoding response body: "},
      {HttpReply::text(204, ""), "Network error: error decoding response body: "},
      {stalled, "Network error: error reading response body: "},
  };
  // Only the start is compared, because the reason after it is the wording of the JSON reader or
  // the transport. The 204 row fails here since a typed read needs a body; the same answer is a
  // success for calls without a result.
  for (const auto& [reply, prefix] : unreadable) {
    answer_with(reply);
    const std::string text = outcome(run_awaitable(client.get<Probe>("/any")));
    EXPECT_TRUE(text.starts_with(prefix)) << text;
  }
}

TEST_F(CloudApiClientTest, ParseUnitSucceedsOnAnyTwoHundredWithoutReadingTheBody) {
  // The second reply is not JSON and would fail a typed get, so success here shows that the status
  // alone decides.
  for (auto reply : {HttpReply::text(204, ""), HttpReply::text(200, "not json"), HttpReply::json(201, "[]")}) {
    answer_with(reply);
    EXPECT_TRUE(run_awaitable(client.delete_("/x")));
    EXPECT_TRUE(run_awaitable(client.post_unit("/x", std::nullopt, true)));
  }
  // Outside the 2xx range the body does matter: its error string supplies the words of the
  // failure.
  answer_with(HttpReply::json(500, R"({"error":"x"})"));
  EXPECT_EQ(run_awaitable(client.delete_("/x")).error().display(), "Network error: HTTP 500: x");
  answer_with(HttpReply::json(409, R"({"error":"nickname taken"})"));
  EXPECT_EQ(run_awaitable(client.post_unit("/x", std::nullopt, true)).error().display(),
            "Name unavailable: nickname taken");
}

TEST_F(CloudApiClientTest, TheUpgradeNoticeKeepsTheLastValidAnnouncementAcrossCopies) {
  // Requests go out through this copy while the notice is read from `client`, so each step also
  // proves that the two share one slot.
  const CloudApiClient copy = client;
  const CloudApiClient separate(server.base_url(), credentials);
  // Before any announcement the slot holds no value, which is not the same as the empty text
  // expected by the last step.
  EXPECT_FALSE(client.upgrade_available());

  struct Step {
    HttpReply reply;
    std::optional<std::string> slot_after;
    const char* why;
  };
  // The steps build on one another and cannot be reordered. The third sends an unusable value and
  // still expects "0.5.0", because a rejected announcement leaves the last good one in place
  // instead of clearing it.
  const std::vector<Step> steps = {
      {HttpReply::json(200, R"({"data":{"name":"n"}})").with_header("x-korvel-upgrade-available", "0.5.0"), "0.5.0",
       "an announcement"},
      {HttpReply::json(200, R"({"data":{"name":"n"}})"), "0.5.0", "an answer without the header changes nothing"},
      {HttpReply::json(200, R"({"data":{"name":"n"}})").with_header("x-korvel-upgrade-available", "0.6\x80"), "0.5.0",
       "a byte past visible ASCII is ignored"},
      {HttpReply::json(200, R"({"data":{"name":"n"}})").with_header("X-Korvel-Upgrade-Available", "0.7.0\tbeta"),
       "0.7.0\tbeta", "any case of the name, a tab within"},
      {HttpReply::json(426, R"({"error":"old"})").with_header("x-korvel-upgrade-available", "1.0.0"), "1.0.0",
       "error statuses count too"},
      {HttpReply::json(200, R"({"data":{"name":"n"}})").with_header("x-korvel-upgrade-available", ""), "",
       "an empty announcement is present and empty"},
  };
  for (const auto& s : steps) {
    answer_with(s.reply);
    (void)run_awaitable(copy.get<Probe>("/any"));  // the outcome is not what this checks
    EXPECT_EQ(client.upgrade_available(), s.slot_after) << s.why;
  }
  EXPECT_FALSE(separate.upgrade_available()) << "a separately built client has its own notice";
}

TEST_F(CloudApiClientTest, A426WithTheHeaderFillsTheNoticeAndFailsAsClientOutdated) {
  // The body carries no error text, so the status by itself has to lead to ClientOutdated, and the
  // header must be taken in even though the call fails.
  answer_with(HttpReply::json(426, "{}").with_header("x-korvel-upgrade-available", "0.9.0"));
  auto r = run_awaitable(client.get<Probe>("/any"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<CloudError::ClientOutdated>());
  EXPECT_EQ(client.upgrade_available(), "0.9.0");
}

// The requests run one after another, so a single kept-open connection can carry all three. A pool
// per copy would show up as more than one connection.
TEST_F(CloudApiClientTest, CopiesShareOneConnectionPool) {
  const CloudApiClient a = client;
  const CloudApiClient b = client;
  ASSERT_TRUE(run_awaitable(a.get<Probe>("/1")));
  ASSERT_TRUE(run_awaitable(b.get<Probe>("/2")));
  ASSERT_TRUE(run_awaitable(client.get<Probe>("/3")));
  EXPECT_EQ(server.connections(), 1U);
}

TEST_F(CloudApiClientTest, ARequestOutlivesTheCopyItStartedFrom) {
  // Uses its own io_context instead of run_awaitable, because starting the request and running it
  // have to be two separate steps here.
  boost::asio::io_context io;
  std::future<CloudResult<Probe>> result;
  {
    const CloudApiClient temporary = client;
    // Nothing runs the context yet, so the coroutine is merely queued. Its body first executes in
    // io.run(), when `temporary` is already destroyed, and so it must hold whatever client state
    // it needs.
    result = boost::asio::co_spawn(io, temporary.get<Probe>("/x"), boost::asio::use_future);
  }
  // Returns once the queued work is done, so the get() below finds a finished result and does not
  // block.
  io.run();
  ASSERT_TRUE(result.get());
}

}  // namespace
}  // namespace korvel::cloud::api
