#include "cloud/http/checked_url.h"

#include <gtest/gtest.h>

#include "cloud/api/cloud_api_client.h"
#include "cloud/run_awaitable.h"
#include "support/http_route_server.h"

namespace korvel::cloud::http {
namespace {

using test::run_awaitable;

// Each odd spelling of a service address: whether it is read at all, the
// host the request would connect to, and whether a secret may go there.
TEST(CheckedUrlTest, OddSpellingsAreReadAsTheyWouldBeConnectedTo) {
  struct Row {
    const char* text;
    const char* refusal;  // part of the error, or null when read
    const char* host;
    bool keeps_secrets;
    const char* normalised;
  };
  const Row rows[] = {
      {"https://api.example/v1", nullptr, "api.example", true, "https://api.example/v1"},
      {"http://127.0.0.1:18711", nullptr, "127.0.0.1", true, "http://127.0.0.1:18711"},
      {"http://127.9.9.9/x", nullptr, "127.9.9.9", true, "http://127.9.9.9/x"},
      // libcurl reads these as http://127.1:18711 and sent a bearer in clear.
      {"http:/127.1:18711", "names no host", nullptr, false, nullptr},
      {"http:/127.0.0.1:18711", "names no host", nullptr, false, nullptr},
      {"http:127.0.0.1:18711", "names no host", nullptr, false, nullptr},
      {"127.0.0.1:18711", "not a full absolute URL", nullptr, false, nullptr},
      {"//127.0.0.1:18711", "not a full absolute URL", nullptr, false, nullptr},
      {"", "not a full absolute URL", nullptr, false, nullptr},
      {" http://127.0.0.1", "not a full absolute URL", nullptr, false, nullptr},
      {"HTTP://LOCALHOST:8080/Api", nullptr, "localhost", true, "http://localhost:8080/Api"},
      {"HTTPS://API.Example", nullptr, "api.example", true, "https://api.example"},
      {"http://user:pw@127.0.0.1/", "user name or password", nullptr, false, nullptr},
      {"http://127.0.0.1@evil.example/", "user name or password", nullptr, false, nullptr},
      {"http://[::1]:9/", nullptr, "[::1]", true, "http://[::1]:9/"},
      {"http://[0:0:0:0:0:0:0:1]/", nullptr, "[::1]", true, "http://[::1]/"},
      {"http://[::ffff:127.0.0.1]/", nullptr, "[::ffff:127.0.0.1]", false, "http://[::ffff:127.0.0.1]/"},
      {"https://[2001:db8::1]/", nullptr, "[2001:db8::1]", true, "https://[2001:db8::1]/"},
      {"http://%31%32%37.0.0.1/", "percent-encoding", nullptr, false, nullptr},
      {"http://local%68ost/", "percent-encoding", nullptr, false, nullptr},
      // The resolver decides where these go, so they are not this machine.
      {"http://localhost./", nullptr, "localhost.", false, "http://localhost./"},
      // The parser takes the numbers for an IPv4 host and the rest for a path.
      {"http://127.0.0.1./", "reads two ways", nullptr, false, nullptr},
      {"http://127.0.0.1.evil.example/", "reads two ways", nullptr, false, nullptr},
      {"http://127.1/", nullptr, "127.1", false, "http://127.1/"},
      {"http://localhost.evil.example/", nullptr, "localhost.evil.example", false,
       "http://localhost.evil.example/"},
      {"https://api.example/#frag", "not a full absolute URL", nullptr, false, nullptr},
      {"ftp://127.0.0.1/", "only http and https", nullptr, false, nullptr},
  };
  for (const Row& row : rows) {
    auto checked = check_url(row.text);
    if (row.refusal != nullptr) {
      ASSERT_FALSE(checked) << row.text << " read as " << checked->text;
      EXPECT_NE(checked.error().message().find(row.refusal), std::string::npos)
          << row.text << ": " << checked.error().message();
      continue;
    }
    ASSERT_TRUE(checked) << row.text << ": " << checked.error().message();
    EXPECT_EQ(checked->host, row.host) << row.text;
    EXPECT_EQ(checked->keeps_secrets(), row.keeps_secrets) << row.text;
    EXPECT_EQ(checked->text, row.normalised) << row.text;
  }
}

// The address with one slash carried the bearer in clear on every request;
// now nothing at all reaches the service under it.
TEST(CheckedUrlTest, ACloudClientOverAnAddressWithoutHostSendsNothing) {
  test::HttpRouteServer server;
  server.route_prefix("GET", "/", [](const test::RecordedRequest&) { return test::HttpReply::json(200, "{}"); });
  server.route_prefix("POST", "/", [](const test::RecordedRequest&) { return test::HttpReply::json(200, "{}"); });
  const std::string one_slash = "http:/127.0.0.1:" + std::to_string(server.port());
  api::CredentialSource credentials(api::Credential{api::CredentialKind::Session, "tok"});
  api::CloudApiClient client(one_slash, credentials);
  auto me = run_awaitable(client.profile());
  ASSERT_FALSE(me);
  auto refreshed = run_awaitable(client.refresh());
  ASSERT_FALSE(refreshed);
  auto health = run_awaitable(client.check_for_updates());
  ASSERT_FALSE(health);
  EXPECT_NE(health.error().display().find("names no host"), std::string::npos) << health.error().display();
  EXPECT_EQ(server.request_count(), 0U);

  // Written whole, the same service is reached with the bearer.
  api::CloudApiClient whole(server.base_url(), credentials);
  ASSERT_TRUE(run_awaitable(whole.check_for_updates()));
  EXPECT_EQ(server.request_count(), 1U);
}

}  // namespace
}  // namespace korvel::cloud::http
