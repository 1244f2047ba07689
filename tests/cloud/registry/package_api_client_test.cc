/*
 * Runs the package registry's HTTP client against a fake registry and checks both what goes out
 * and how the answers become values or cloud errors. The fixture publishes one package with two
 * versions and keeps two clients on it, one with a token and one without a credential. Fault tests
 * put their own reply on a route, call the client and compare the error's display text, so a
 * changed wording fails them. Module bodies take another path: a full URL, no token, and a hash
 * that the bytes must match before they are handed out. Short time limits keep the stalled replies
 * quick, while the shutdown test uses the default limits.
 */
#include "cloud/registry/package_api_client.h"

#include <gtest/gtest.h>

#include <boost/uuid/uuid_io.hpp>

#include "base/sha256.h"
#include "base/version.h"
#include "cloud/api/cloud_api_client.h"
#include "cloud/run_awaitable.h"
#include "support/fake_registry.h"

namespace korvel::cloud::registry {
namespace {

using namespace std::chrono_literals;
using korvel::test::FakeModule;
using korvel::test::FakeRegistry;
using korvel::test::FakeVersion;
using korvel::test::HttpReply;
using korvel::test::RecordedRequest;
using korvel::test::run_awaitable;

// Holds a letter outside ASCII, so the hash and the text check both run over a character of more
// than one byte.
constexpr std::string_view kEntry = "export const hello = () => 'héllo';\n";

api::Credential token(std::string text) { return api::Credential{api::CredentialKind::Session, std::move(text)}; }

boost::uuids::uuid uuid_of(const std::string& text) { return wire::parse_uuid(text).value(); }

class PackageApiClientTest : public ::testing::Test {
 protected:
  PackageApiClientTest() {
    registry.require_token("tok");
    FakeVersion one;
    one.version = "1.0.0";
    // This module gives no media type while the one in 1.1.0 does; the resolve test reads both to
    // cover the default.
    one.modules = {{"mod.ts", std::string(kEntry), true, std::nullopt, std::nullopt}};
    one.manifest = nlohmann::ordered_json::parse(R"({"name":"mapper","version":"1.0.0"})");
    FakeVersion two;
    two.version = "1.1.0";
    two.modules = {{"mod.ts", "export {};\n", true, "application/typescript", std::nullopt}};
    two.dependencies = nlohmann::ordered_json::parse(
        R"([{"owner_nickname":"bob","name":"util","range":"^2","resolved_version":"2.3.0"}])");
    // The order counts: tests that list versions take index 0 as 1.0.0 and index 1 as 1.1.0.
    package_id = registry.add_package("ann", "mapper", {one, two});
  }

  // Runs while the fixture's members are still being built, so it must not read any of them. The
  // values fit the fault tables: a reply delayed by 2 s passes the 500 ms limit, and a body of
  // 5000 bytes passes 4096.
  api::ApiLimits quick_limits() const {
    api::ApiLimits limits;
    limits.json.total_timeout = 500ms;
    limits.module_body.total_timeout = 500ms;
    limits.module_body.max_body_bytes = 4096;
    return limits;
  }

  // Returns a copy of the newest request, which later traffic does not change. At least one
  // request must have been made, since back() on an empty list is undefined.
  RecordedRequest last() { return registry.server().requests().back(); }

  // Declared first because both clients take its address in their initialisers; credentials
  // likewise comes before the client that uses it.
  FakeRegistry registry;
  std::string package_id;
  api::CredentialSource credentials{token("tok")};
  PackageApiClient client{registry.base_url(), credentials, quick_limits()};
  PackageApiClient signed_out{registry.base_url(), api::CredentialSource(), quick_limits()};
};

TEST_F(PackageApiClientTest, ResolveSendsOwnerNameAndVersionInOrderWithTheBearerOnlyWhenSignedIn) {
  auto latest = run_awaitable(client.resolve_package("ann", "mapper", std::nullopt));
  ASSERT_TRUE(latest) << latest.error().display();
  // No version given goes out as "latest", and the registry answers with the higher of its two.
  EXPECT_EQ(latest->version, "1.1.0");
  EXPECT_EQ(boost::uuids::to_string(latest->package_id), package_id);
  ASSERT_EQ(latest->dependencies.size(), 1U);
  EXPECT_EQ(latest->dependencies[0].resolved_version, "2.3.0");
  EXPECT_EQ(latest->modules[0].media_type, "application/typescript");
  RecordedRequest seen = last();
  EXPECT_EQ(seen.method, "GET");
  // Compared as one text, so the order of the parameters is checked as well as their values.
  EXPECT_EQ(seen.target, "/packages/resolve?owner=ann&name=mapper&version=latest");
  EXPECT_EQ(seen.header("authorization"), "Bearer tok");
  EXPECT_EQ(seen.header("x-korvel-client-version"), std::string(kVersion));
  // A GET without a body must not announce a type for one.
  EXPECT_FALSE(seen.header("content-type"));

  auto pinned = run_awaitable(signed_out.resolve_package("ann", "mapper", "1.0.0"));
  ASSERT_TRUE(pinned) << pinned.error().display();
  EXPECT_EQ(pinned->version, "1.0.0");
  EXPECT_EQ(pinned->manifest["name"], "mapper");
  EXPECT_EQ(pinned->modules[0].media_type, "text/plain");  // the registry left it out
  seen = last();
  EXPECT_EQ(seen.target, "/packages/resolve?owner=ann&name=mapper&version=1.0.0");
  // A client without a credential still resolves: the header is simply left off and the request
  // goes out.
  EXPECT_FALSE(seen.header("authorization"));
  EXPECT_EQ(seen.header("x-korvel-client-version"), std::string(kVersion));

  // Values are form-encoded: a blank as '+', '&' as "%26".
  (void)run_awaitable(client.resolve_package("a b", "x&y", ">=1, <2"));  // not found; the request is what counts
  // In the range, '>' becomes %3E, '=' %3D, ',' %2C and '<' %3C, while the blank turns into '+'.
  EXPECT_EQ(last().target, "/packages/resolve?owner=a+b&name=x%26y&version=%3E%3D1%2C+%3C2");
}

TEST_F(PackageApiClientTest, TheBaseUrlKeepsItsPathAndLosesItsSlashes) {
  // The route exists only below /api, and its answer can be a plain 404 because the test is about
  // where the request lands.
  registry.server().route("GET", "/api/packages/resolve",
                          [](const RecordedRequest&) { return HttpReply::json(404, R"({"error":"none here"})"); });
  // All three slashes must go, or the joined path would hold an empty segment before "packages".
  const PackageApiClient nested(registry.base_url() + "/api///", credentials);
  EXPECT_EQ(nested.base_url(), registry.base_url() + "/api");
  auto r = run_awaitable(nested.resolve_package("ann", "mapper", std::nullopt));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<CloudError::NotFoundOrNoAccess>());
  // An address the registry does not know might give the same error, so the recorded path is what
  // proves the right one was asked.
  EXPECT_EQ(last().path, "/api/packages/resolve");
}

// The steps build on each other: version 1.0.0 can be deleted only after the yank in the middle,
// and the last listing shows the result of both.
TEST_F(PackageApiClientTest, VersionsAreListedYankedAndDeletedThroughTheirRoutes) {
  const auto id = uuid_of(package_id);
  auto listed = run_awaitable(signed_out.list_versions(id));
  ASSERT_TRUE(listed) << listed.error().display();
  ASSERT_EQ(listed->size(), 2U);
  EXPECT_EQ((*listed)[1].version, "1.1.0");
  EXPECT_EQ(last().target, "/packages/" + package_id + "/versions");
  EXPECT_FALSE(last().header("authorization"));

  // Deleting a version that is not yanked is refused.
  auto refused = run_awaitable(client.delete_version(id, "1.0.0"));
  ASSERT_FALSE(refused);
  // The refusal has an error kind of its own, so a caller can tell it from other failures without
  // reading the text.
  EXPECT_TRUE(refused.error().is<CloudError::VersionNotYanked>());
  EXPECT_EQ(refused.error().display(), "Yank this version before deleting it");

  auto yanked = run_awaitable(client.set_version_yanked(id, "1.0.0", true));
  ASSERT_TRUE(yanked) << yanked.error().display();
  // The call gives back the version list with the flag already changed, so no second listing is
  // needed after a yank.
  EXPECT_TRUE((*yanked)[0].yanked);
  RecordedRequest seen = last();
  EXPECT_EQ(seen.method, "PATCH");
  EXPECT_EQ(seen.target, "/packages/" + package_id + "/versions/1.0.0");
  EXPECT_EQ(seen.body, R"({"yanked":true})");
  EXPECT_EQ(seen.header("content-type"), "application/json");
  EXPECT_EQ(seen.header("authorization"), "Bearer tok");

  // The delete answers 204 with no body; the window's task lists afresh.
  ASSERT_TRUE(run_awaitable(client.delete_version(id, "1.0.0")));
  EXPECT_EQ(last().method, "DELETE");
  // This is the body of the request: a delete sends none.
  EXPECT_TRUE(last().body.empty());
  auto after = run_awaitable(client.list_versions(id));
  ASSERT_TRUE(after);
  // A deleted version stays in the list with its mark, so the indexes used here do not shift.
  EXPECT_TRUE((*after)[0].deleted);

  // Version 1.1.0 was not yanked, and clearing the mark still succeeds. The point is that false is
  // written out in the body rather than left away.
  auto unyanked = run_awaitable(client.set_version_yanked(id, "1.1.0", false));
  ASSERT_TRUE(unyanked);
  EXPECT_EQ(last().body, R"({"yanked":false})");
}

TEST_F(PackageApiClientTest, ChangesNeedACredentialAndGoNowhereWithoutOne) {
  const auto id = uuid_of(package_id);
  // Compared again after both calls: an unchanged count shows that the refusal came from the
  // client and that nothing was sent.
  const std::size_t before = registry.server().request_count();
  auto yank = run_awaitable(signed_out.set_version_yanked(id, "1.0.0", true));
  auto del = run_awaitable(signed_out.delete_version(id, "1.0.0"));
  for (const auto* error : {&yank.error(), &del.error()}) {
    EXPECT_EQ(error->display(), "Not signed in: no credential configured");
  }
  EXPECT_EQ(registry.server().request_count(), before);

  // A sign-in through the shared source reaches the next request.
  api::CredentialSource source;
  // Built while the source is still empty. The call below works only because the client looks at
  // the source when it makes a request, not just when it is constructed.
  const PackageApiClient later(registry.base_url(), source);
  source.set(token("tok"));
  EXPECT_TRUE(run_awaitable(later.set_version_yanked(id, "1.0.0", true)));
}

struct FaultCase {
  const char* what;
  HttpReply reply;
  std::string expected;  // the display text, or a prefix of it ending in "..."
};

// Three dots at the end ask for a prefix match: "Network error: ..." accepts every text starting
// with "Network error: ". Without them the whole text must be equal, so the dots are never
// compared themselves.
bool matches(const std::string& actual, const std::string& expected) {
  if (expected.ends_with("...")) return actual.starts_with(expected.substr(0, expected.size() - 3));
  return actual == expected;
}

TEST_F(PackageApiClientTest, EveryFaultOfTheResolveAnswerBecomesItsCloudError) {
  // Two ways to be too late: this reply never sends its head, and the next one sends a complete
  // answer after 2 s. The client gives up on both at 500 ms, with the same kind of error.
  HttpReply stalled;
  stalled.stall = HttpReply::Stall::BeforeHead;
  HttpReply slow = HttpReply::json(200, R"({"data":"late"})");
  slow.delay = 2s;
  // The error word splits 403 into two cases, and a 500 whose error is no string shows its raw
  // body. The replies with status 200 fail at successive layers: decoding the JSON, finding the
  // data field, the type of data, then a field missing inside it.
  const std::vector<FaultCase> cases = {
      {"401", HttpReply::json(401, R"({"error":"token revoked"})"), "Not signed in: token revoked"},
      {"403 unverified", HttpReply::json(403, R"({"error":"email_not_verified"})"),
       "Verify your email to use cloud features"},
      {"403", HttpReply::json(403, R"({"error":"private package"})"), "Permission denied: private package"},
      {"404", HttpReply::json(404, R"({"error":"no such package"})"), "Not found or no access"},
      {"409", HttpReply::json(409, R"({"error":"version_unavailable"})"),
       "That version number is already taken; choose a new one"},
      {"426", HttpReply::json(426, "{}"), "This version of korvel is out of date; please update"},
      {"500 plain", HttpReply::text(500, "overloaded"), "Network error: HTTP 500: overloaded"},
      {"500 error object", HttpReply::json(500, R"({"error":{"x":1}})"),
       R"(Network error: HTTP 500: {"error":{"x":1}})"},
      {"no data", HttpReply::json(200, R"({"result":{}})"),
       "Serialization error: missing data field in response envelope"},
      {"bare array", HttpReply::json(200, "[]"), "Serialization error: missing data field in response envelope"},
      {"data of the wrong shape", HttpReply::json(200, R"({"data":[]})"),
       "Serialization error: invalid type: sequence, expected struct ResolvedPackageWire"},
      {"data without modules",
       HttpReply::json(
           200,
           R"({"data":{"package_id":"5b0a6e1c-3d2f-4a1b-8c9d-0e1f2a3b4c5d",)"
           R"("owner_nickname":"a","name":"n","version":"1"}})"),
       "Serialization error: missing field `modules`"},
      {"empty body", HttpReply::json(200, ""), "Network error: error decoding response body: ..."},
      {"not JSON", HttpReply::text(200, "<html>"), "Network error: error decoding response body: ..."},
      {"not UTF-8", HttpReply::json(200, "{\"data\":\"\xFF\"}"), "Network error: error decoding response body: ..."},
      {"stalled", stalled, "Network error: error sending request: ..."},
      {"slower than the time-out", slow, "Network error: error sending request: ..."},
  };
  for (const auto& c : cases) {
    // Each round puts a new reply on the same route. The handler holds its own copy, so it does
    // not lean on the loop's variable.
    registry.server().route("GET", "/packages/resolve", [reply = c.reply](const RecordedRequest&) { return reply; });
    auto r = run_awaitable(client.resolve_package("ann", "mapper", std::nullopt));
    ASSERT_FALSE(r) << c.what;
    EXPECT_TRUE(matches(r.error().display(), c.expected)) << c.what << ": " << r.error().display();
  }
}

TEST_F(PackageApiClientTest, TheUpgradeHeaderOfARegistryAnswerStaysInThatClientsOwnNotice) {
  // The header rides on a 404, which shows that the notice is taken from failed answers too.
  registry.server().route("GET", "/packages/resolve", [](const RecordedRequest&) {
    return HttpReply::json(404, "{}").with_header("x-korvel-upgrade-available", "0.5.0");
  });
  // Uses the same address and credential source as the fixture's client but sends nothing, so a
  // notice here could only have come from shared state.
  const api::CloudApiClient cloud(registry.base_url(), credentials);
  (void)run_awaitable(client.resolve_package("ann", "mapper", std::nullopt));  // the header is what counts
  EXPECT_EQ(client.upgrade_available(), "0.5.0");
  EXPECT_FALSE(cloud.upgrade_available());
}

TEST_F(PackageApiClientTest, ModuleBodiesAreFetchedWithoutTheTokenAndOnlyWhenTheirHashMatches) {
  auto resolved = run_awaitable(client.resolve_package("ann", "mapper", "1.0.0"));
  ASSERT_TRUE(resolved);
  // A reference into resolved, which therefore has to stay in place for the rest of the test.
  const ResolvedModuleWire& module = resolved->modules.at(0);
  EXPECT_TRUE(module.content_hash.starts_with("sha256-"));

  auto body = run_awaitable(client.fetch_module_body(module.content_url, module.content_hash));
  ASSERT_TRUE(body) << body.error().display();
  EXPECT_EQ(*body, kEntry);
  const RecordedRequest seen = last();
  EXPECT_EQ(seen.method, "GET");
  EXPECT_FALSE(seen.header("authorization")) << "content URLs get no token, even when signed in";
  EXPECT_EQ(seen.header("x-korvel-client-version"), std::string(kVersion));

  const std::string digest = sha256_hex(kEntry);
  // Upper-cases the hex letters and leaves the digits alone. The cast to unsigned char is needed
  // because toupper is undefined for negative values.
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string one_off = digest;
  // Changes exactly one digit and is sure to differ: '0' becomes '1' and everything else becomes
  // '0'.
  one_off[10] = one_off[10] == '0' ? '1' : '0';
  struct HashCase {
    std::string hash;
    bool accepted;
  };
  // The digest with "00" added has 66 digits; it must be refused rather than cut to the 64 that
  // would match.
  const std::vector<HashCase> cases = {
      {"sha256-" + upper, true},          // either letter case
      {digest, true},                     // the bare digest
      {"sha256-sha256-" + digest, true},  // every leading prefix goes
      {"sha256-" + one_off, false},
      {"sha256-", false},  // even an empty file's digest has 64 digits
      {digest + "00", false},
  };
  for (const auto& c : cases) {
    // Asks for bytes here, while the fetch above asked for text: the hash is checked on both
    // paths.
    auto r = run_awaitable(client.fetch_module_bytes(module.content_url, c.hash));
    EXPECT_EQ(r.has_value(), c.accepted) << c.hash;
    if (!c.accepted) {
      // The message repeats the expected hash just as it was passed in, prefix and letter case
      // included, beside the bare lower-case digest of what arrived.
      EXPECT_EQ(r.error().display(), fmt::format("Serialization error: package module integrity mismatch: "
                                                 "expected {}, got {}",
                                                 c.hash, digest));
    }
  }
}

TEST_F(PackageApiClientTest, ModuleDownloadFaultsBecomeTheirCloudErrors) {
  const std::string base = registry.base_url();
  // Eighteen characters come before the \xC3, so the fault lies at index 18. No byte follows it,
  // which makes the sequence incomplete rather than invalid.
  const std::string truncated = "export const e = '\xC3";  // ends inside a two-byte sequence
  // Here \xE9 stands at index 9 and a blank follows it. That cannot continue a sequence, so this
  // one is reported as invalid.
  const std::string latin1 = "const caf\xE9 = 1;";
  HttpReply stalled = HttpReply::text(200, "export {}");
  stalled.stall = HttpReply::Stall::AfterHead;
  // The head and 3 of the 9 body bytes arrive, so the failure comes while reading the body and not
  // while sending the request.
  stalled.stall_after_bytes = 3;
  struct Case {
    const char* what;
    HttpReply reply;
    std::string hash;  // empty: the body's own digest
    bool as_text;
    std::string expected;
  };
  // The truncated body appears twice on purpose: its hash matches both times, it passes as bytes,
  // and it fails only where text is asked for. The UTF-8 check thus belongs to the text call
  // alone.
  const std::vector<Case> cases = {
      {"404 from a URL that may not be the registry's", HttpReply::text(404, "gone"), "", false,
       "Not found or no access"},
      {"403", HttpReply::text(403, "signed URL expired"), "", false,
       "Permission denied: failed to fetch package module body"},
      {"500 uses the fixed message, not the body", HttpReply::text(500, "disk"), "", false,
       "Network error: HTTP 500: failed to fetch package module body"},
      {"a body that ends mid-sequence as bytes", HttpReply::text(200, truncated), "", false, "ok"},
      {"the same body as text", HttpReply::text(200, truncated), "", true,
       "Serialization error: package module body is not valid UTF-8: incomplete utf-8 byte sequence from index 18"},
      {"a Latin-1 body as text", HttpReply::text(200, latin1), "", true,
       "Serialization error: package module body is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 9"},
      {"a byte-order mark stays", HttpReply::text(200, "\xEF\xBB\xBFok"), "", true, "ok"},
      {"a body past the module limit", HttpReply::text(200, std::string(5000, 'x')), "", false,
       "Network error: ...larger than the limit of 4096 bytes"},
      {"a body that stalls", stalled, "sha256-00", false, "Network error: error reading response body: ..."},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // A path of its own for each row, so one row's reply cannot answer another's request.
    const std::string path = fmt::format("/cdn/{}", i);
    registry.server().route("GET", path, [reply = c.reply](const RecordedRequest&) { return reply; });
    // With the body's own digest the hash check cannot fail, so the result comes from the fault
    // that the row is about.
    const std::string hash = c.hash.empty() ? "sha256-" + sha256_hex(c.reply.body) : c.hash;
    auto r = c.as_text ? run_awaitable(client.fetch_module_body(base + path, hash))
                       : run_awaitable(client.fetch_module_bytes(base + path, hash));
    const std::string got = r ? "ok" : r.error().display();
    // One row has its dots in the middle, which matches() does not handle. "Network error: ..." is
    // 18 characters long, so substr(18) is the rest of the text, and that may stand anywhere in
    // the message.
    if (c.expected.starts_with("Network error: ...")) {
      EXPECT_TRUE(got.starts_with("Network error: ") && got.find(c.expected.substr(18)) != std::string::npos)
          << c.what << ": " << got;
    } else {
      EXPECT_TRUE(matches(got, c.expected)) << c.what << ": " << got;
    }
  }
  // A URL the client will not fetch.
  auto file = run_awaitable(client.fetch_module_bytes("file:///etc/hostname", "sha256-00"));
  ASSERT_FALSE(file);
  // An address with the file scheme ends as a network error, the same kind a failed connection
  // would give, and not as a file that was read.
  EXPECT_TRUE(file.error().is<CloudError::Network>());
}

TEST_F(PackageApiClientTest, ShutdownEndsASessionsDownloadsAtOnce) {
  HttpReply stalled;
  stalled.stall = HttpReply::Stall::BeforeHead;
  registry.server().route("GET", "/cdn/stall", [stalled](const RecordedRequest&) { return stalled; });
  // The default limits replace the fixture's 500 ms, so that short time-out cannot be what ends
  // the request.
  api::ApiLimits patient;
  const PackageApiClient session_client(registry.base_url(), credentials, patient);
  boost::asio::io_context io;
  // Only queues the download; nothing runs until the thread below calls run(). It has to come
  // first, because run() returns at once when there is no work.
  auto pending = boost::asio::co_spawn(
      io, session_client.fetch_module_body(registry.base_url() + "/cdn/stall", "sha256-00"), boost::asio::use_future);
  std::thread runner([&] { io.run(); });
  // Waits until the server has the request, so that the shutdown meets a download in flight and
  // not one that has yet to start.
  ASSERT_TRUE(registry.server().wait_for_requests(1));
  const auto started = std::chrono::steady_clock::now();
  // Called from the test's thread while the download runs on the other one.
  session_client.shutdown();
  // run() returns once the download has ended, so a shutdown that left it hanging would hold up
  // the test here.
  runner.join();
  auto r = pending.get();
  ASSERT_FALSE(r);
  // The text names the shutdown, which tells this end apart from a time-out.
  EXPECT_EQ(r.error().display(), "Network error: request cancelled: the HTTP client has shut down");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

}  // namespace
}  // namespace korvel::cloud::registry
