// Which requests a proxy named in the environment gets: none that carry a
// credential over plain http, and none for this machine; others still go
// through it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <boost/asio/use_awaitable.hpp>

#include "cloud/api/cloud_api_client.h"
#include "cloud/http/http_client.h"
#include "cloud/maps/cloud_mapper.h"
#include "cloud/maps/map_routes.h"
#include "cloud/registry/package_api_client.h"
#include "cloud/run_awaitable.h"
#include "support/fake_registry.h"
#include "support/http_route_server.h"
#include "support/stand_in_service.h"

namespace korvel::cloud::http {
namespace {

using korvel::test::HttpReply;
using korvel::test::HttpRouteServer;
using korvel::test::RecordedRequest;
using korvel::test::run_awaitable;

// A proxy on loopback that records what it is handed (a proxied plain-http
// request names its whole URL as the target) and answers it itself.
class ProxyRelay {
 public:
  ProxyRelay() {
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
      server.route_prefix(method, "", [](const RecordedRequest&) { return HttpReply::text(200, "from the proxy"); });
    }
  }
  HttpRouteServer server;
};

// Every proxy variable libcurl reads points at the relay for the test's life.
class ProxyRouteTest : public ::testing::Test {
 protected:
  // Members are built before the constructor body runs, so the relay already listens and has a
  // base URL when the variables are set. The exemption lists are cleared as well: an inherited
  // no_proxy naming a test host would let its request bypass the relay for a reason the tests do
  // not mean to measure.
  ProxyRouteTest() {
    for (const char* name : kNames) ::setenv(name, relay.server.base_url().c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
  }
  // The variables go while the relay still exists, because members are destroyed after this body.
  // None is left naming a port that no longer answers.
  ~ProxyRouteTest() override {
    for (const char* name : kNames) ::unsetenv(name);
  }

  // The plain-http variable appears in lower case alone because libcurl ignores HTTP_PROXY in
  // upper case; the other two are read in both cases.
  static constexpr const char* kNames[] = {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"};

  // The count grows for the whole test, so callers compare it with an earlier reading or with
  // zero.
  std::size_t proxied() const { return relay.server.request_count(); }

  ProxyRelay relay;
};

// Sends one request and waits for its outcome. The limits bound the cases that are kept from the
// proxy and aim at a host that does not exist, so such a case ends as a failed Result and does not
// hold up the test.
Result<HttpResponse> send(HttpClient& client, std::string url, Headers headers) {
  HttpRequest request;
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.limits.connect_timeout = std::chrono::seconds(2);
  request.limits.total_timeout = std::chrono::seconds(5);
  return run_awaitable(client.async_send(std::move(request), boost::asio::use_awaitable));
}

TEST_F(ProxyRouteTest, PlainHttpGoesThroughTheProxyOnlyWithoutACredentialAndNeverForThisMachine) {
  HttpRouteServer direct;
  direct.route_prefix("GET", "/", [](const RecordedRequest&) { return HttpReply::text(200, "direct"); });
  // The same server as base_url(), reached by host name, so that recognising this machine is
  // tested for a name as well as for a numeric address.
  const std::string local = "http://localhost:" + std::to_string(direct.port()) + "/x";
  struct Case {
    const char* what;
    std::string url;
    Headers headers;
    bool via_proxy;
  };
  const Case cases[] = {
      {"an address elsewhere, nothing secret", "http://far.invalid/page", {}, true},
      {"an address elsewhere with a bearer", "http://far.invalid/page", {{"Authorization", "Bearer tok"}}, false},
      {"an address elsewhere with a cookie", "http://far.invalid/page", {{"cookie", "sid=1"}}, false},
      {"this machine by number, nothing secret", direct.base_url() + "/x", {}, false},
      {"this machine by number with a bearer", direct.base_url() + "/x", {{"authorization", "Bearer tok"}}, false},
      {"this machine by name with a bearer", local, {{"authorization", "Bearer tok"}}, false},
  };
  HttpClient client{{}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The relay keeps its requests across cases, so each case is judged by the difference: the
    // first takes the count from 0 to 1, and the five after it must leave it at 1.
    const std::size_t before = proxied();
    auto answer = send(client, c.url, c.headers);
    EXPECT_EQ(proxied(), before + (c.via_proxy ? 1 : 0));
    // An answer is checked just for the proxied case. The two credentialed requests to a name
    // under .invalid, a domain reserved never to resolve, have nobody to answer them; what matters
    // there is that the relay's count stands still.
    if (c.via_proxy) {
      ASSERT_TRUE(answer) << answer.error().message();
      EXPECT_EQ(answer->text(), "from the proxy");
      EXPECT_EQ(relay.server.requests().back().target, c.url);
    }
  }
  // The relay never saw a credential, whatever it was handed.
  for (const RecordedRequest& r : relay.server.requests()) {
    EXPECT_FALSE(r.header("authorization").has_value());
    EXPECT_FALSE(r.header("cookie").has_value());
  }
  // Two requests by number and one by name. Without this count, a local request that failed
  // outright would look the same as one that went direct.
  EXPECT_EQ(direct.request_count(), 3U);
}

TEST_F(ProxyRouteTest, TheCloudClientsStartUpRequestsGoStraightToTheService) {
  korvel::test::StandInService service;
  api::CredentialSource credentials;
  // The client is built while the source is still empty. The session token is set further down,
  // and the bearer count at the end requires later requests to carry it.
  api::CloudApiClient client{service.base_url(), credentials};
  // Login has to come first, since it makes the service mail the code that verify_email hands
  // back.
  ASSERT_TRUE(run_awaitable(client.login("ada@example.com")));
  auto session = run_awaitable(client.verify_email("ada@example.com", service.mailed_code("ada@example.com").value()));
  ASSERT_TRUE(session) << session.error().display();
  credentials.set(api::Credential{api::CredentialKind::Session, session->session_token});

  EXPECT_TRUE(run_awaitable(client.refresh()));
  EXPECT_TRUE(run_awaitable(client.profile()));
  EXPECT_TRUE(run_awaitable(client.area_prefs()));
  EXPECT_TRUE(run_awaitable(client.sessions()));
  EXPECT_EQ(proxied(), 0U);
  std::size_t with_bearer = 0;
  for (const RecordedRequest& r : service.requests()) with_bearer += r.header("authorization").has_value() ? 1 : 0;
  // The four are refresh, profile, area_prefs and sessions. Login and verify_email run before a
  // credential is set and so carry no header. The count shows that the requests kept from the
  // proxy did hold a credential.
  EXPECT_EQ(with_bearer, 4U);
}

TEST_F(ProxyRouteTest, TheRegistryClientGoesStraightToTheRegistry) {
  korvel::test::FakeRegistry registry;
  registry.require_token("tok");
  korvel::test::FakeVersion one;
  one.version = "1.0.0";
  one.modules = {{"mod.ts", "export {};\n", true, std::nullopt, std::nullopt}};
  one.manifest = nlohmann::ordered_json::parse(R"({"name":"mapper","version":"1.0.0"})");
  const std::string id = registry.add_package("ann", "mapper", {one});
  api::CredentialSource credentials{api::Credential{api::CredentialKind::Session, "tok"}};
  registry::PackageApiClient client{registry.base_url(), credentials};
  auto versions = run_awaitable(client.set_version_yanked(wire::parse_uuid(id).value(), "1.0.0", true));
  // EXPECT rather than ASSERT lets the listing below run even if this call fails, so both routes
  // are exercised.
  EXPECT_TRUE(versions) << versions.error().display();
  auto listed = run_awaitable(client.list_versions(wire::parse_uuid(id).value()));
  EXPECT_TRUE(listed) << listed.error().display();
  EXPECT_EQ(proxied(), 0U);
  // One request for each of the two calls. It is an ASSERT because front() on an empty list would
  // be undefined.
  ASSERT_EQ(registry.server().request_count(), 2U);
  EXPECT_EQ(registry.server().requests().front().header("authorization"), "Bearer tok");
}

TEST_F(ProxyRouteTest, EveryMapRouteGoesStraightToTheService) {
  HttpRouteServer service;
  for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
    // Each call gets 204 with an empty body, which need not satisfy a caller expecting a record.
    // The results are therefore discarded below, and the test judges by the request counts alone.
    service.route_prefix(method, "/", [](const RecordedRequest&) { return HttpReply::text(204, ""); });
  }
  api::CredentialSource credentials{maps::routes::token("tok")};
  maps::CloudMapper mapper{service.base_url(), credentials};
  std::size_t cases = 0;
  for (const maps::routes::RouteCase& c : maps::routes::route_cases()) {
    SCOPED_TRACE(c.name);
    (void)c.run(mapper);
    ++cases;
  }
  EXPECT_EQ(proxied(), 0U);
  // Equality ties the total to one request per route case. A case that fails before sending, or
  // one that sends twice, shifts the total, so a new route case must make exactly one request.
  EXPECT_EQ(service.request_count(), cases);
}

}  // namespace
}  // namespace korvel::cloud::http
