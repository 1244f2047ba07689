/*
 * Signs in both accounts before each test body starts, and seeds areas and atlases straight into
 * the map service without a client request. The constructor body may use the service because
 * members are initialized before it runs.
 */
#include "cloud/api/two_accounts.h"

#include <utility>

namespace korvel::cloud::api::test {

TwoAccounts::TwoAccounts() {
  sign_in(ada, "ada@example.com", "ada");
  sign_in(bob, "bob@example.com", "bob");
}

TwoAccounts::~TwoAccounts() = default;

void TwoAccounts::sign_in(Account& account, const std::string& email, const std::string& nickname) {
  account.client = std::make_unique<CloudApiClient>(service.base_url(), account.credentials);
  ASSERT_TRUE(run_awaitable(account.client->login(email)));
  auto session = run_awaitable(account.client->verify_email(email, service.mailed_code(email).value_or("")));
  ASSERT_TRUE(session) << session.error().display();
  // Stored before set_nickname, which needs the signed-in account.
  account.credentials.set(Credential{CredentialKind::Session, session->session_token});
  account.id = session->user.id;
  ASSERT_TRUE(run_awaitable(account.client->set_nickname(nickname)));
}

map::AreaId TwoAccounts::own_area(const Account& owner, std::string name, std::optional<map::AtlasId> atlas) {
  const map::AreaId id = maps->add_area(std::move(name));
  // add_area takes just a name, so owner, atlas and contents are filled in here.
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
    // Assignment replaces the lists, so the area holds exactly these two rooms and, below, these
    // two properties.
    area.rooms = {hall, vault};
    area.properties = {{"region", "north", false}, {"vault code", "1234", true}};
  });
  return id;
}

map::AtlasId TwoAccounts::own_atlas(const Account& owner, std::string name) {
  map::Atlas atlas;
  atlas.user_id = owner.id;
  atlas.name = std::move(name);
  return maps->insert_atlas(atlas);
}

}  // namespace korvel::cloud::api::test
