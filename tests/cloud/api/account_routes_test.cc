#include <gtest/gtest.h>

#include <functional>

#include <boost/asio/use_awaitable.hpp>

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

// The route table repeats this address literally in its expected bodies, so the two must change
// together.
constexpr const char* kEmail = "ada@example.com";

// What became of one call: the error's variant, or "ok".
template <class T>
std::string outcome(const CloudResult<T>& result) {
  if (result) return "ok";
  return result.error().display();
}

class AccountRoutesTest : public ::testing::Test {
 public:
  // Signs `kEmail` in through the mailed code and holds its token.
  AuthSession sign_in() {
    // Login has to come first, because it makes the service mail the code that is read next.
    EXPECT_TRUE(run_awaitable(client.login(kEmail)));
    const auto code = service.mailed_code(kEmail);
    EXPECT_TRUE(code.has_value());
    auto session = run_awaitable(client.verify_email(kEmail, code.value_or("")));
    EXPECT_TRUE(session) << session.error().display();
    // The client already exists at this point; setting the token in the source it was built with
    // is what gives its later requests a bearer.
    credentials.set(Credential{CredentialKind::Session, session->session_token});
    return *session;
  }

  // Needs at least one recorded request, since `back` on an empty list is undefined.
  RecordedRequest last() const { return service.requests().back(); }

  // Order matters: the client's initializer uses the service's address and the credentials, so
  // both are declared before it. Destruction runs in reverse, and the client goes first.
  StandInService service;
  CredentialSource credentials;
  CloudApiClient client{service.base_url(), credentials};
};

// One row per route: what the client sent (method, path, exact body, a
// bearer or none) and what came of it.
struct RouteRow {
  const char* what;
  // Gives the outcome text, or a short complaint of its own when the call worked but the answer
  // holds the wrong contents. Either way one string comparison settles the row.
  std::function<std::string(AccountRoutesTest&, CloudApiClient&)> call;
  const char* method;
  const char* path;  // "{}" stands for the id the call used
  // Null skips the comparison, for a body that cannot be written down beforehand.
  const char* body;
  bool bearer;
  const char* outcome;
};

TEST_F(AccountRoutesTest, EveryRouteSendsItsRequestAndReadsItsAnswer) {
  // The rows below form one session's story and must stay in order: the second verification
  // creates the session that is later listed and ended, the key is created before it is listed and
  // revoked, and signing out comes near the end.
  const AuthSession first = sign_in();
  // Carries an id from the row that obtains it to the rows that use it. Listing the sessions sets
  // it, and creating a key overwrites it.
  std::string used_id;
  const RouteRow rows[] = {
      {"send the code", [](auto&, auto& c) { return outcome(run_awaitable(c.login(kEmail))); }, "POST", "/auth/login",
       R"({"email":"ada@example.com"})", false, "ok"},
      {"a wrong code", [](auto&, auto& c) { return outcome(run_awaitable(c.verify_email(kEmail, "00x"))); }, "POST",
       "/auth/verify-email", R"({"email":"ada@example.com","code":"00x"})", false,
       "Not found or no access"},
      {"verify, while signed in still without a bearer",
       [](AccountRoutesTest& t, auto& c) {
         // The code is fetched from the service at run time, so this row leaves its body
         // unchecked. The new session's token is not stored, so the client keeps using the first
         // one.
         auto verified = run_awaitable(c.verify_email(kEmail, t.service.mailed_code(kEmail).value()));
         if (verified && !verified->needs_nickname) return std::string("nickname not asked for");
         return outcome(verified);
       },
       "POST", "/auth/verify-email", nullptr, false, "ok"},
      {"refresh", [](auto&, auto& c) { return outcome(run_awaitable(c.refresh())); }, "POST", "/auth/refresh", "",
       true, "ok"},
      {"profile",
       [&](auto&, auto& c) {
         auto me = run_awaitable(c.profile());
         // No nickname may be present yet, because the row that sets it comes next.
         if (me && (me->id != first.user.id || !me->email_verified() || me->nickname)) return std::string("wrong");
         return outcome(me);
       },
       "GET", "/me", "", true, "ok"},
      {"set the nickname, the service's profile comes back",
       [](auto&, auto& c) {
         auto me = run_awaitable(c.set_nickname("ada"));
         if (me && me->nickname != "ada") return std::string("wrong profile");
         return outcome(me);
       },
       "PATCH", "/me", R"({"nickname":"ada"})", true, "ok"},
      {"list the sessions",
       [&](auto&, auto& c) {
         auto listed = run_awaitable(c.sessions());
         // One session comes from `sign_in` and one from the verify row above.
         if (listed && listed->size() != 2) return fmt::format("{} sessions", listed->size());
         // Picks the last one listed as the session to end. The client's own must survive, as the
         // following rows still need its bearer.
         if (listed) used_id = map::uuid_text(listed->back().id);
         return outcome(listed);
       },
       "GET", "/me/sessions", "", true, "ok"},
      {"end the second session",
       [&](auto&, auto& c) {
         return outcome(run_awaitable(c.delete_session(map::parse_uuid_text(used_id).value())));
       },
       "DELETE", "/me/sessions/{}", "", true, "ok"},
      {"end it again",
       [&](auto&, auto& c) {
         // Ending the same session twice is an error the second time, not a silent success.
         return outcome(run_awaitable(c.delete_session(map::parse_uuid_text(used_id).value())));
       },
       "DELETE", "/me/sessions/{}", "", true, "Not found or no access"},
      {"create a key, without a body",
       [&](auto&, auto& c) {
         auto made = run_awaitable(c.create_api_key());
         if (made) used_id = map::uuid_text(made->id);
         // The full key is returned here, so its suffix can be checked against it; the listing is
         // checked for a suffix alone.
         if (made && !made->api_key.ends_with(made->key_suffix)) return std::string("suffix");
         return outcome(made);
       },
       "POST", "/me/api-keys", "", true, "ok"},
      {"list the keys",
       [](auto&, auto& c) {
         auto keys = run_awaitable(c.api_keys());
         if (keys && (keys->size() != 1 || !keys->front().key_suffix)) return std::string("wrong keys");
         return outcome(keys);
       },
       "GET", "/me/api-keys", "", true, "ok"},
      {"revoke the key",
       [&](auto&, auto& c) {
         return outcome(run_awaitable(c.delete_api_key(map::parse_uuid_text(used_id).value())));
       },
       "DELETE", "/me/api-keys/{}", "", true, "ok"},
      {"the health check, without a bearer while signed in",
       [](auto&, auto& c) { return outcome(run_awaitable(c.check_for_updates())); }, "GET", "/health", "", false,
       "ok"},
      {"sign out", [](auto&, auto& c) { return outcome(run_awaitable(c.logout())); }, "POST", "/auth/logout", "",
       true, "ok"},
      {"the ended session is refused",
       [](auto&, auto& c) { return outcome(run_awaitable(c.profile())); }, "GET", "/me", "", true,
       "Not signed in: invalid token"},
  };
  // Signing out leaves the credential source untouched, so the last row still sends its bearer and
  // it is the service that refuses it.
  for (const RouteRow& row : rows) {
    SCOPED_TRACE(row.what);
    const std::size_t before = service.requests().size();
    EXPECT_EQ(row.call(*this, client), row.outcome);
    // Exactly one request per call, so a hidden retry or an extra token refresh would fail here.
    ASSERT_EQ(service.requests().size(), before + 1);
    const RecordedRequest sent = last();
    EXPECT_EQ(sent.method, row.method);
    std::string path = row.path;
    // Read after the call has run, because the call may have just set `used_id`.
    if (const auto brace = path.find("{}"); brace != std::string::npos) path.replace(brace, 2, used_id);
    EXPECT_EQ(sent.target, path);
    if (row.body != nullptr) {
      EXPECT_EQ(sent.body, row.body);
    }
    // The header must be there exactly when a body is: neither missing from a JSON body nor sent
    // with an empty one.
    EXPECT_EQ(sent.header("content-type").has_value(), !sent.body.empty());
    EXPECT_EQ(sent.header("authorization").has_value(), row.bearer);
    EXPECT_TRUE(sent.header("x-korvel-client-version").has_value());
  }
}

TEST_F(AccountRoutesTest, RoutesThatWantABearerSendNothingWithoutOne) {
  const std::vector<std::pair<const char*, std::function<std::string()>>> calls = {
      {"refresh", [&] { return outcome(run_awaitable(client.refresh())); }},
      {"logout", [&] { return outcome(run_awaitable(client.logout())); }},
      {"profile", [&] { return outcome(run_awaitable(client.profile())); }},
      {"set_nickname", [&] { return outcome(run_awaitable(client.set_nickname("x"))); }},
      {"sessions", [&] { return outcome(run_awaitable(client.sessions())); }},
      {"delete_session", [&] { return outcome(run_awaitable(client.delete_session({}))); }},
      {"api_keys", [&] { return outcome(run_awaitable(client.api_keys())); }},
      {"create_api_key", [&] { return outcome(run_awaitable(client.create_api_key())); }},
      {"delete_api_key", [&] { return outcome(run_awaitable(client.delete_api_key({}))); }},
  };
  for (const auto& [what, call] : calls) {
    SCOPED_TRACE(what);
    EXPECT_EQ(call(), "Not signed in: no credential configured");
  }
  // Together with the error text this shows the client refused locally, before anything reached
  // the network.
  EXPECT_TRUE(service.requests().empty());
  // The health check needs no credential, so the same client can still make it.
  EXPECT_EQ(outcome(run_awaitable(client.check_for_updates())), "ok");
}

// The service's refusals each become their own variant; a stored upgrade
// announcement arrives with any answer, the 426 one included.
TEST_F(AccountRoutesTest, RefusalsAndAnnouncements) {
  sign_in();
  service.announce_upgrade("9.0.0");
  EXPECT_EQ(outcome(run_awaitable(client.check_for_updates())), "ok");
  EXPECT_EQ(client.upgrade_available(), "9.0.0");

  service.announce_upgrade("9.1.0");
  service.require_client_version("999.0.0");
  EXPECT_EQ(outcome(run_awaitable(client.check_for_updates())),
            "This version of korvel is out of date; please update");
  // The refused call still updated the stored version from 9.0.0 to 9.1.0, so the announcement is
  // read before or apart from the error handling.
  EXPECT_EQ(client.upgrade_available(), "9.1.0");
  // Lifts the version demand again; otherwise the calls below would be refused for the wrong
  // reason.
  service.require_client_version(std::nullopt);

  service.fail("GET", "/health", HttpReply::json(503, R"({"error":"down for upkeep"})"), 1);
  // The text joins the HTTP status with the `error` member of the service's JSON answer.
  EXPECT_EQ(outcome(run_awaitable(client.check_for_updates())), "Network error: HTTP 503: down for upkeep");

  // An API key cannot make another key, nor renew a session.
  auto key = run_awaitable(client.create_api_key());
  ASSERT_TRUE(key);
  // Has its own credential source, so `client` stays signed in with its session.
  CloudApiClient by_key(service.base_url(), CredentialSource(Credential{CredentialKind::ApiKey, key->api_key}));
  EXPECT_EQ(outcome(run_awaitable(by_key.create_api_key())), "Permission denied: a session token is required");
  EXPECT_EQ(outcome(run_awaitable(by_key.refresh())), "Permission denied: a session token is required");
  // The key itself is valid, which shows the two refusals above concern the kind of credential.
  EXPECT_EQ(outcome(run_awaitable(by_key.profile())), "ok");

  // A nickname someone else holds.
  ASSERT_TRUE(run_awaitable(client.set_nickname("ada")));
  // A separate source keeps the second account's token from replacing the first account's.
  CredentialSource other_credentials;
  CloudApiClient other(service.base_url(), other_credentials);
  ASSERT_TRUE(run_awaitable(other.login("bob@example.com")));
  auto bob = run_awaitable(other.verify_email("bob@example.com", service.mailed_code("bob@example.com").value()));
  ASSERT_TRUE(bob);
  other_credentials.set(Credential{CredentialKind::Session, bob->session_token});
  EXPECT_EQ(outcome(run_awaitable(other.set_nickname("ada"))), "Name unavailable: nickname taken");
}

TEST_F(AccountRoutesTest, AreaPreferencesAreSetOneAtATimeAndListed) {
  sign_in();
  // Given in upper case, while the path expected below is in lower case: the id is parsed and
  // written anew, not passed through as text.
  const boost::uuids::uuid area = map::parse_uuid_text("0A0A0A0A-0000-4000-8000-000000000001").value();
  for (const bool disabled : {true, false}) {
    auto stored = run_awaitable(client.set_area_pref(area, disabled));
    ASSERT_TRUE(stored) << stored.error().display();
    EXPECT_EQ(stored->area_id, area);
    EXPECT_EQ(stored->disabled, disabled);
    const RecordedRequest sent = last();
    EXPECT_EQ(sent.method, "PUT");
    EXPECT_EQ(sent.target, "/me/area-prefs/0a0a0a0a-0000-4000-8000-000000000001");
    EXPECT_EQ(sent.body, disabled ? R"({"disabled":true})" : R"({"disabled":false})");
  }
  auto listed = run_awaitable(client.area_prefs());
  ASSERT_TRUE(listed) << listed.error().display();
  // Two writes for one area leave one entry holding the later value, so the second replaced the
  // first.
  ASSERT_EQ(listed->size(), 1U);
  EXPECT_FALSE(listed->front().disabled);
  EXPECT_EQ(last().target, "/me/area-prefs");
}

// The stand-in refuses a request without the client-version header, which
// the client always sends.
TEST_F(AccountRoutesTest, TheStandInChecksTheClientVersionHeader) {
  // Uses the plain HTTP client with no default headers, since `CloudApiClient` would add the
  // version header itself.
  http::HttpClient bare(http::Headers{});
  http::HttpRequest request;
  request.url = service.base_url() + "/health";
  auto answer = run_awaitable(bare.async_send(std::move(request), boost::asio::use_awaitable));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400U);
}

struct RecordRow {
  const char* what;
  const char* json;
  const char* error;  // none: it reads
};

template <class T>
void check_rows(std::initializer_list<RecordRow> rows) {
  for (const RecordRow& row : rows) {
    SCOPED_TRACE(row.what);
    // The text is parsed first, so the rows test the decoder's rules for members and types, not
    // JSON syntax.
    auto read = wire::decode<T>(Json::parse(row.json));
    if (row.error == nullptr) {
      EXPECT_TRUE(read) << read.error().message();
    } else {
      ASSERT_FALSE(read);
      // The expected text may be any part of the message. An empty one is found in any string, so
      // such a row checks just that decoding fails.
      EXPECT_NE(read.error().message().find(row.error), std::string::npos) << read.error().message();
    }
  }
}

// Left without its closing brace, which is added where the value is used.
constexpr const char* kUser =
    R"({"id":"5a0d1e00-0000-4000-8000-000000000001","email":"a@b.c","created_at":"2026-01-01T00:00:00Z")";

TEST(AccountRecordsTest, ReadingRules) {
  // A nickname may be null and an unknown member is ignored, but a null email is refused.
  check_rows<UserProfile>({
      {"optional members absent or null", R"({"id":"5a0d1e00-0000-4000-8000-000000000001","email":"a@b.c",
        "nickname":null,"created_at":"2026-01-01T00:00:00Z","extra":1})",
       nullptr},
      {"email null", R"({"id":"5a0d1e00-0000-4000-8000-000000000001","email":null,"created_at":"2026-01-01T00:00:00Z"})",
       "expected a string"},
      {"a bad time", R"({"id":"5a0d1e00-0000-4000-8000-000000000001","email":"a","created_at":"yesterday"})", ""},
  });
  const std::string user = std::string(kUser) + "}";
  // The `c_str` pointers belong to temporaries that live until the end of this whole statement, so
  // they outlast the call. Moving the rows into a variable first would leave them dangling. As for
  // the rules, `needs_nickname` may be absent but not null.
  check_rows<AuthSession>({
      {"needs_nickname absent", (R"({"session_token":"t","user":)" + user + "}").c_str(), nullptr},
      {"needs_nickname null", (R"({"session_token":"t","user":)" + user + R"(,"needs_nickname":null})").c_str(),
       "expected a boolean"},
      {"no user", R"({"session_token":"t"})", "missing field `user`"},
      {"a token that is no string", (R"({"session_token":5,"user":)" + user + "}").c_str(), "expected a string"},
  });
  // A session that was never used may lack its last use, but its expiry is required.
  check_rows<SessionInfo>({
      {"no last_used_at", R"({"id":"5a0d1e00-0000-4000-8000-000000000001","created_at":"2026-01-01T00:00:00Z",
        "expires_at":"2026-02-01T00:00:00Z"})",
       nullptr},
      {"no expires_at", R"({"id":"5a0d1e00-0000-4000-8000-000000000001","created_at":"2026-01-01T00:00:00Z"})",
       "missing field `expires_at`"},
  });
  // The suffix is optional when listing keys, yet required in the answer that creates one, as the
  // next check shows.
  check_rows<ApiKeyInfo>({{"no suffix", R"({"id":"5a0d1e00-0000-4000-8000-000000000001",
        "created_at":"2026-01-01T00:00:00Z"})",
                           nullptr}});
  check_rows<CreatedApiKey>({{"no suffix", R"({"id":"5a0d1e00-0000-4000-8000-000000000001","api_key":"k",
        "created_at":"2026-01-01T00:00:00Z"})",
                              "missing field `key_suffix`"}});
  // An empty object must not pass for an empty list.
  check_rows<std::vector<SessionInfo>>({{"an object for the list", "{}", "expected a sequence"}});
  // `disabled` takes a real boolean; neither null nor 1 is converted.
  check_rows<AreaPref>({
      {"whole", R"({"area_id":"0a0a0a0a-0000-4000-8000-000000000001","disabled":true,
        "updated_at":"2026-01-01T10:00:00Z"})",
       nullptr},
      {"disabled null", R"({"area_id":"0a0a0a0a-0000-4000-8000-000000000001","disabled":null,
        "updated_at":"2026-01-01T10:00:00Z"})",
       "expected a boolean"},
      {"disabled 1", R"({"area_id":"0a0a0a0a-0000-4000-8000-000000000001","disabled":1,
        "updated_at":"2026-01-01T10:00:00Z"})",
       "expected a boolean"},
      {"no updated_at", R"({"area_id":"0a0a0a0a-0000-4000-8000-000000000001","disabled":true})",
       "missing field `updated_at`"},
  });
}

// A bearer goes over https, or over plain http only to this machine.
TEST(ExposesBearerTest, PlainHttpElsewhere) {
  // The flag says whether a bearer may be sent. Scheme and host match in any letter case, and a
  // loopback address needs all four parts, so the short form is refused. The host is compared
  // whole: a longer name that merely begins like a local one does not count. A leading space or a
  // missing slash is refused too.
  const std::pair<const char*, bool> rows[] = {
      {"https://api.korvel.example/v1", true},
      {"HTTPS://API.example", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.5.6.7/x", true},
      {"http://localhost:1", true},
      {"http://LocalHost", true},
      {"http://[::1]:9/", true},
      // A user name in the address is refused whatever the host.
      {"http://user@127.0.0.1/", false},
      {"http://api.korvel.example", false},
      {"http://127.0.0.1.example.com/", false},
      {"http://localhost.evil.example", false},
      {"http://128.0.0.1", false},
      {"http://127.1", false},
      {" http://api.korvel.example", false},
      {"http:/127.0.0.1:8080", false},
      {"http://127.0.0.1@evil.example/", false},
  };
  // The function answers the opposite question, whether the bearer would be exposed, hence the
  // negation.
  for (const auto& [url, allowed] : rows) EXPECT_EQ(exposes_bearer(url), !allowed) << url;
}

TEST(ExposesBearerTest, ARequestToAPlainHttpServiceGoesUnsent) {
  CredentialSource credentials(Credential{CredentialKind::Session, "tok"});
  CloudApiClient client("http://api.korvel.example", credentials);
  auto me = run_awaitable(client.profile());
  ASSERT_FALSE(me);
  // A credential is set, so the refusal comes from the address. The `InvalidInput` variant tells
  // it apart from a missing sign-in or a failed connection.
  EXPECT_TRUE(me.error().is<CloudError::InvalidInput>()) << me.error().display();
}

}  // namespace
}  // namespace korvel::cloud::api
