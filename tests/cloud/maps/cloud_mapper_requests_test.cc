// What each route of the cloud map back-end sends: method, path, headers and
// body, byte for byte, and what it refuses to send.

#include "cloud/maps/cloud_mapper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cloud/maps/map_routes.h"
#include "cloud/run_awaitable.h"
#include "support/http_route_server.h"
#include "support/log_capture.h"

namespace korvel::cloud::maps {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using test::HttpReply;
using test::run_awaitable;
using namespace routes;

class CloudMapperRequests : public ::testing::Test {
 protected:
  // Answers each path under "/" with an empty 204, one catch-all per method, so a request is
  // recorded whatever its target. An operation that needs a JSON result may therefore fail here,
  // and the route test looks at the request alone.
  CloudMapperRequests() {
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
      server.route_prefix(method, "/", [](const test::RecordedRequest&) { return HttpReply::text(204, ""); });
    }
  }

  test::HttpRouteServer server;
  // Has to stay declared above mapper, whose initializer uses both the server and these
  // credentials.
  api::CredentialSource credentials{token("tok")};
  // Two trailing slashes: exactly one '/' stays between base and path.
  CloudMapper mapper{server.base_url() + "//", credentials};
};

TEST_F(CloudMapperRequests, EachRouteSendsItsMethodPathHeadersAndBody) {
  for (const RouteCase& c : route_cases()) {
    SCOPED_TRACE(c.name);
    const std::size_t before = server.request_count();
    (void)c.run(mapper);
    // Exactly one more request: a retry or an extra lookup would fail the case here, before back()
    // is read.
    ASSERT_EQ(server.request_count(), before + 1);
    const test::RecordedRequest sent = server.requests().back();
    EXPECT_EQ(sent.method, c.method);
    EXPECT_EQ(sent.target, c.target);
    EXPECT_EQ(sent.header("authorization"), "Bearer tok");
    EXPECT_TRUE(sent.header("x-korvel-client-version").has_value());
    // GET cases take the other branch, so they must carry the JSON content type although they have
    // no body.
    if (c.method == "DELETE") {
      EXPECT_EQ(sent.header("content-type"), std::nullopt);
    } else {
      EXPECT_EQ(sent.header("content-type"), "application/json");
    }
    EXPECT_EQ(sent.body, c.body.value_or(""));
  }
}

TEST_F(CloudMapperRequests, SignedOutEveryRouteFailsUnsentAfterItsFirstLogLine) {
  // The mapper already exists, so the change has to reach the credentials it was built with.
  credentials.set(std::nullopt);
  for (const RouteCase& c : route_cases()) {
    SCOPED_TRACE(c.name);
    const CloudStatus status = c.run(mapper);
    ASSERT_FALSE(status);
    ASSERT_TRUE(status.error().is<CloudError::NotSignedIn>());
    EXPECT_EQ(status.error().display(), "Not signed in: no credential configured");
  }
  test::LogCapture log;
  auto viewer = run_awaitable(mapper.viewer_identity());
  ASSERT_FALSE(viewer);
  ASSERT_TRUE(viewer.error().is<CloudError::NotSignedIn>());
  EXPECT_EQ(viewer.error().display(), "Not signed in: no credential configured");
  const std::string url = server.base_url() + "/me";
  EXPECT_THAT(log.text(), HasSubstr("GET " + url + " - (initiating)"));
  // The final 2 is the first digit of a 2xx status such as the fixture's 204, so no successful
  // answer may be logged for this URL.
  EXPECT_THAT(log.text(), Not(HasSubstr("GET " + url + " - 2")));
  // Covers the loop above as well, since the fixture's server starts fresh for this test.
  EXPECT_EQ(server.request_count(), 0U);
}

}  // namespace
}  // namespace korvel::cloud::maps
