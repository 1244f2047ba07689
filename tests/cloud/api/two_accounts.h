#pragma once

// Two accounts of the cloud stand-in, each signed in with its own client,
// over a map service the test seeds; and a table of route calls, one row
// per request, checked against what the stand-in received.

#include <functional>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cloud/api/cloud_api_client.h"
#include "cloud/map/uuid_text.h"
#include "cloud/run_awaitable.h"
#include "support/cloud_map_service.h"
#include "support/stand_in_service.h"

namespace korvel::cloud::api::test {

using korvel::test::run_awaitable;

struct Account {
  CredentialSource credentials;
  std::unique_ptr<CloudApiClient> client;
  boost::uuids::uuid id{};
};

template <class T>
std::string outcome(const CloudResult<T>& result) {
  return result ? "ok" : result.error().display();
}

class TwoAccounts : public ::testing::Test {
 public:
  // Out of line (two_accounts.cc): the sign-ins' coroutines are compiled
  // once for every test that uses two accounts.
  TwoAccounts();
  ~TwoAccounts() override;

  void sign_in(Account& account, const std::string& email, const std::string& nickname);

  // An area of `owner`'s: a plain room 1, a secret room 2 with a secret
  // property on room 1 and a secret area property beside a plain one.
  map::AreaId own_area(const Account& owner, std::string name, std::optional<map::AtlasId> atlas = std::nullopt);
  map::AtlasId own_atlas(const Account& owner, std::string name);

  std::shared_ptr<korvel::test::CloudMapService> maps = std::make_shared<korvel::test::CloudMapService>(
      "", map::parse_uuid_text("5a0d1e00-0000-4000-8000-00000000ffff").value());
  korvel::test::StandInService service{korvel::test::StandInService::Options{
      .folder = std::nullopt, .port = 0, .on_mail = nullptr, .groups = korvel::test::all_stand_in_groups(maps)}};
  Account ada;
  Account bob;
};

// One request of a route table: who calls, what came of it, and what the
// stand-in received (method, target with its query, the exact body, or
// none for no body at all, which also means no content type).
struct RouteRow {
  const char* what;
  std::function<std::string()> call;
  const char* method;
  std::function<std::string()> target;
  std::optional<std::string> body;
  std::string outcome;
};

inline void check_routes(const korvel::test::StandInService& service, const std::vector<RouteRow>& rows) {
  for (const RouteRow& row : rows) {
    SCOPED_TRACE(row.what);
    const std::size_t before = service.requests().size();
    EXPECT_EQ(row.call(), row.outcome);
    const auto sent = service.requests();
    ASSERT_EQ(sent.size(), before + 1) << "one request per call";
    const korvel::test::RecordedRequest& last = sent.back();
    EXPECT_EQ(last.method, row.method);
    EXPECT_EQ(last.target, row.target());
    EXPECT_EQ(last.body, row.body.value_or(""));
    EXPECT_EQ(last.header("content-type"), row.body ? std::optional<std::string>("application/json") : std::nullopt);
    EXPECT_TRUE(last.header("authorization").has_value());
    EXPECT_TRUE(last.header("x-korvel-client-version").has_value());
  }
}

inline std::string text(const boost::uuids::uuid& id) { return map::uuid_text(id); }

}  // namespace korvel::cloud::api::test
