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
  TwoAccounts() {
    sign_in(ada, "ada@example.com", "ada");
    sign_in(bob, "bob@example.com", "bob");
  }

  void sign_in(Account& account, const std::string& email, const std::string& nickname) {
    account.client = std::make_unique<CloudApiClient>(service.base_url(), account.credentials);
    ASSERT_TRUE(run_awaitable(account.client->login(email)));
    auto session = run_awaitable(account.client->verify_email(email, service.mailed_code(email).value_or("")));
    ASSERT_TRUE(session) << session.error().display();
    account.credentials.set(Credential{CredentialKind::Session, session->session_token});
    account.id = session->user.id;
    ASSERT_TRUE(run_awaitable(account.client->set_nickname(nickname)));
  }

  // An area of `owner`'s: a plain room 1, a secret room 2 with a secret
  // property on room 1 and a secret area property beside a plain one.
  map::AreaId own_area(const Account& owner, std::string name, std::optional<map::AtlasId> atlas = std::nullopt) {
    const map::AreaId id = maps->add_area(std::move(name));
    maps->change_area(id, [&](map::AreaWithDetails& area) {
      area.area.user_id = owner.id;
      area.area.atlas_id = atlas;
      map::RoomWithDetails hall;
      hall.room_number = 1;
      hall.title = "Hall";
      hall.properties.push_back({"note", "plain", false});
      hall.properties.push_back({"trap", "under the rug", true});
      map::RoomWithDetails vault;
      vault.room_number = 2;
      vault.title = "Vault";
      vault.is_secret = true;
      area.rooms = {hall, vault};
      area.properties = {{"region", "north", false}, {"vault code", "1234", true}};
    });
    return id;
  }

  map::AtlasId own_atlas(const Account& owner, std::string name) {
    map::Atlas atlas;
    atlas.user_id = owner.id;
    atlas.name = std::move(name);
    return maps->insert_atlas(atlas);
  }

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
