// The stand-in service as a person trying the windows meets it: its state
// kept in a folder across restarts, sign-in codes that end as a real
// service's do, and a block that ends all sharing between two accounts.

#include <atomic>
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "cloud/api/cloud_api_client.h"
#include "cloud/maps/cloud_mapper.h"
#include "cloud/run_awaitable.h"
#include "support/stand_in_service.h"
#include "support/temp_home.h"

namespace korvel::cloud::api {
namespace {

using korvel::test::run_awaitable;
using korvel::test::StandInService;
namespace fs = std::filesystem;

// Members are destroyed in reverse order, so the client goes before the credentials it was built
// with.
struct Signed {
  CredentialSource credentials;
  std::unique_ptr<CloudApiClient> client;
  boost::uuids::uuid id{};
};

// Fills `who` through the reference because ASSERT_ macros need a function returning void. A
// failed ASSERT_ leaves this helper alone: the calling test runs on, with `who` filled up to the
// step that failed.
void sign_in(StandInService& service, Signed& who, const std::string& email, const std::string& nickname) {
  who.client = std::make_unique<CloudApiClient>(service.base_url(), who.credentials);
  ASSERT_TRUE(run_awaitable(who.client->login(email)));
  // When no code was mailed, value_or turns that into a refused sign-in reported by the ASSERT
  // below, instead of an exception from an empty optional.
  auto session = run_awaitable(who.client->verify_email(email, service.mailed_code(email).value_or("")));
  ASSERT_TRUE(session) << session.error().display();
  // The token has to be stored before set_nickname, which acts for the signed-in account.
  who.credentials.set(Credential{CredentialKind::Session, session->session_token});
  who.id = session->user.id;
  ASSERT_TRUE(run_awaitable(who.client->set_nickname(nickname)));
}

// Returns a value, so it checks with EXPECT_: an ASSERT_ would expand to a bare return and not
// compile. A failed creation is recorded and yields a default AreaId.
map::AreaId new_area(StandInService& service, const Signed& who, std::string name) {
  maps::CloudMapper mapper(service.base_url(), who.credentials);
  auto area = run_awaitable(mapper.create_area({std::move(name), std::nullopt, false}));
  EXPECT_TRUE(area) << area.error().display();
  return area ? area->id : map::AreaId{};
}

class StandInKeepingTest : public ::testing::Test {
 protected:
  StandInService::Options options() const {
    StandInService::Options o;
    // The same folder on each call, which is how a second service built from options() finds what
    // the first one kept.
    o.folder = folder.path();
    // Real time plus an offset the test moves by storing to minutes_on, so no test has to wait.
    // The lambda holds `this`; the services are locals of the test bodies and are gone before the
    // fixture is.
    o.clock = [this] { return std::chrono::system_clock::now() + std::chrono::minutes(minutes_on.load()); };
    return o;
  }
  korvel::test::TempDir folder;
  std::atomic<int> minutes_on{0};
};

TEST_F(StandInKeepingTest, EveryRecordSurvivesARestartAndNoIdIsHandedOutTwice) {
  Signed ada;
  Signed bob;
  map::AreaId first;
  boost::uuids::uuid key;
  {
    // The inner scope ends the first service before the second opens the same folder. What is
    // needed for comparison later is declared outside it.
    StandInService service(options());
    sign_in(service, ada, "ada@example.com", "ada");
    sign_in(service, bob, "bob@example.com", "bob");
    first = new_area(service, ada, "Hall");
    auto created = run_awaitable(ada.client->create_api_key());
    ASSERT_TRUE(created);
    key = created->id;
    ASSERT_TRUE(run_awaitable(ada.client->create_share({bob.id, first, true})));
    ASSERT_TRUE(run_awaitable(ada.client->send_friend_request(bob.id)));
  }
  // Read while neither service is alive, so this is the state the first one left on disk.
  const std::string file = korvel::test::read_text_file(folder.path() / "stand-in.json");
  EXPECT_EQ(file.find("<discarded>"), std::string::npos);

  StandInService service(options());
  // New clients for the second service's address, over the old credentials: nobody logs in again,
  // so the calls below depend on the kept sessions.
  ada.client = std::make_unique<CloudApiClient>(service.base_url(), ada.credentials);
  bob.client = std::make_unique<CloudApiClient>(service.base_url(), bob.credentials);
  // The sign-ins made before the restart still hold.
  auto me = run_awaitable(ada.client->profile());
  ASSERT_TRUE(me) << me.error().display();
  EXPECT_EQ(me->nickname, "ada");
  auto keys = run_awaitable(ada.client->api_keys());
  ASSERT_TRUE(keys);
  ASSERT_EQ(keys->size(), 1U);
  EXPECT_EQ((*keys)[0].id, key);
  auto received = run_awaitable(bob.client->shares(ShareDirection::Received));
  ASSERT_TRUE(received) << received.error().display();
  ASSERT_EQ(received->size(), 1U);
  auto requests = run_awaitable(bob.client->friend_requests());
  ASSERT_TRUE(requests);
  EXPECT_EQ(requests->incoming.size(), 1U);
  // The area is there under its id, and a new one gets another.
  maps::CloudMapper mapper(service.base_url(), ada.credentials);
  auto hall = run_awaitable(mapper.get_area(first));
  ASSERT_TRUE(hall) << hall.error().display();
  EXPECT_EQ(hall->area.name, "Hall");
  // Created for its id alone. Numbering that began again after the restart could give this area
  // the id of the first one; the third account below checks the same for user ids.
  const map::AreaId second = new_area(service, ada, "Cellar");
  EXPECT_NE(second, first);
  Signed cy;
  sign_in(service, cy, "cy@example.com", "cy");
  EXPECT_NE(cy.id, ada.id);
  EXPECT_NE(cy.id, bob.id);
}

TEST_F(StandInKeepingTest, ACodeLastsFifteenMinutesAndAFewWrongTries) {
  StandInService service(options());
  // Stays empty through the test: a successful verify_email returns a token, but nothing stores it
  // here.
  CredentialSource none;
  CloudApiClient client(service.base_url(), none);
  const std::string email = "ada@example.com";
  auto wrong = [&](const std::string& code) { return run_awaitable(client.verify_email(email, code)); };

  ASSERT_TRUE(run_awaitable(client.login(email)));
  const std::string code = service.mailed_code(email).value();
  // A code sure to be wrong: "000000", unless that is the mailed one, in which case "000001".
  const std::string other = code == "000000" ? "000001" : "000000";
  // Spends exactly the allowed number of tries, taken from the service's own constant, so the
  // right code tried next is already one too many.
  for (int i = 0; i < korvel::test::kStandInCodeAttempts; ++i) {
    auto refused = wrong(other);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is<CloudError::NotFoundOrNoAccess>()) << refused.error().display();
  }
  // Used up: the right code no longer signs in.
  EXPECT_FALSE(wrong(code));

  ASSERT_TRUE(run_awaitable(client.login(email)));
  const std::string fresh = service.mailed_code(email).value();
  // The code was mailed at offset 0, so it is now about 16 minutes old, past the fifteen it lasts.
  minutes_on = 16;
  auto expired = wrong(fresh);
  ASSERT_FALSE(expired);
  EXPECT_TRUE(expired.error().is<CloudError::NotFoundOrNoAccess>());

  // The clock goes back before the login. A code mailed at offset 16 would lie in the future once
  // the offset becomes 14.
  minutes_on = 0;
  ASSERT_TRUE(run_awaitable(client.login(email)));
  // About 14 minutes old: inside the limit, with a minute to spare for the test's own running
  // time.
  minutes_on = 14;
  EXPECT_TRUE(wrong(service.mailed_code(email).value()));
}

TEST_F(StandInKeepingTest, ABlockEndsAllSharingBothWays) {
  StandInService service(options());
  Signed ada;
  Signed bob;
  sign_in(service, ada, "ada@example.com", "ada");
  sign_in(service, bob, "bob@example.com", "bob");
  const map::AreaId adas = new_area(service, ada, "Ada's");
  const map::AreaId bobs = new_area(service, bob, "Bob's");
  const map::AreaId given = new_area(service, bob, "Given");
  ASSERT_TRUE(run_awaitable(ada.client->create_share({bob.id, adas, true})));
  ASSERT_TRUE(run_awaitable(bob.client->create_share({ada.id, bobs, true})));
  // A transfer leaves its former owner a grant on the area.
  auto offer = run_awaitable(bob.client->offer_area_transfer(given, ada.id));
  ASSERT_TRUE(offer) << offer.error().display();
  ASSERT_TRUE(run_awaitable(ada.client->accept_transfer(offer->id)));
  // Left unanswered on purpose, so that a pending offer exists when the block comes.
  auto still_open = run_awaitable(ada.client->offer_area_transfer(adas, bob.id));
  ASSERT_TRUE(still_open);
  auto bob_sees = run_awaitable(bob.client->shares(ShareDirection::Received));
  ASSERT_TRUE(bob_sees);
  // One row is ada's share of her own area, the other the grant bob kept on the area he
  // transferred.
  ASSERT_EQ(bob_sees->size(), 2U);

  ASSERT_TRUE(run_awaitable(ada.client->block_user(bob.id)));
  // Two accounts in two directions make four lists, and a single block by ada must empty them all.
  for (const Signed* who : {&ada, &bob}) {
    for (const ShareDirection direction : {ShareDirection::Received, ShareDirection::Given}) {
      auto rows = run_awaitable(who->client->shares(direction));
      ASSERT_TRUE(rows);
      EXPECT_TRUE(rows->empty()) << (who == &ada ? "ada" : "bob");
    }
  }
  auto offers = run_awaitable(bob.client->transfers(TransferDirection::Received));
  ASSERT_TRUE(offers);
  // The offer may be gone from the list or be there with another status; what must not remain is a
  // pending one.
  for (const TransferView& t : *offers) EXPECT_NE(t.status, "pending");
}

}  // namespace
}  // namespace korvel::cloud::api
