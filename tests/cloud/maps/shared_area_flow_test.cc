// Two accounts of the cloud stand-in, each with a session's map stack (the
// cloud back-end behind the cached tier and the routing back-end, with a
// mapper and its sync engine): what one shares, transfers or lets copy
// shows in the other's mapper after a sync pass, secrets only once granted.

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "base/sync/io_thread.h"
#include "cloud/api/two_accounts.h"
#include "cloud/backends/cached/cached_backend.h"
#include "cloud/backends/composite_backend.h"
#include "cloud/backends/ephemeral_backend.h"
#include "cloud/backends/local_backend.h"
#include "cloud/maps/cloud_mapper.h"
#include "cloud/mapper/atlas_cache.h"
#include "cloud/mapper/mapper.h"
#include "support/eventually.h"

namespace korvel::cloud::maps {
namespace {

using namespace std::chrono_literals;
using api::SharePatch;
using api::test::run_awaitable;
namespace fs = std::filesystem;

using korvel::test::eventually;

// One account's session map stack over the stand-in.
class Session {
 public:
  // Members are built in declaration order: the cloud back-end first, then the IO thread, then the
  // mapper that needs both. The cloud back-end is kept in cloud_ as well as inside the cached
  // tier, so that the destructor can shut it down directly. Two sessions need different homes,
  // since the local back-end and the cached tier are both given directories below it.
  Session(const korvel::test::StandInService& service, const fs::path& home, const api::CredentialSource& credentials)
      : service_(service),
        cloud_(std::make_shared<CloudMapper>(service.base_url(), credentials)),
        io_(std::make_unique<sync::IoThread>()),
        mapper_(mapper::Mapper::create(
            std::make_shared<backends::CompositeBackend>(
                std::make_shared<backends::EphemeralBackend>(), backends::LocalBackend::shared_for(home / "local"),
                std::make_shared<backends::cached::CachedBackend>(cloud_, home / "maps")),
            home / "maps", io_->executor())) {
    // The load runs on the IO thread while get() blocks the test's thread until it is done, so
    // shown() can be asked as soon as the session is built.
    auto loaded = boost::asio::co_spawn(io_->executor(), mapper_->load_all_areas(), boost::asio::use_future).get();
    EXPECT_TRUE(loaded) << loaded.error().display();
  }
  // The cloud back-end is shut down while the mapper and the thread still exist. The mapper goes
  // before io_, because it was given that thread's executor.
  ~Session() {
    cloud_->shutdown();
    mapper_.reset();
    io_.reset();
  }

  // One more sync pass, from its /sync request to its end.
  ::testing::AssertionResult tick() {
    // Every state but Syncing counts as idle, so a pass that ended badly also ends the wait.
    const auto idle = [&] { return mapper_->sync_status()->state != mapper::SyncState::Syncing; };
    if (!eventually(idle)) return ::testing::AssertionFailure() << "a pass never ended";
    // Counted only once no pass is running: a pass already under way may have asked before the
    // test's latest change. With 3 requests seen here, the wait below needs a fourth.
    const std::size_t asked = service_.count("GET", "/sync");
    mapper_->wake_sync();
    // Both halves are needed. Just after the wake the state may still be idle from before, and
    // just after the request the rows may not yet be in the mapper.
    if (!eventually([&] { return service_.count("GET", "/sync") > asked && idle(); })) {
      return ::testing::AssertionFailure() << "no pass listed the service's rows";
    }
    return ::testing::AssertionSuccess();
  }

  // Looks in the atlas that is current at the time of the call, so the tests ask again after a
  // tick. Null means the mapper has no such area.
  mapper::AreaPtr area(const map::AreaId& id) const { return mapper_->get_current_atlas()->get_area(id); }

  // What the mapper shows of an area: its rooms and its properties, or
  // "absent".
  std::string shown(const map::AreaId& id) const {
    const mapper::AreaPtr a = area(id);
    if (!a) return "absent";
    std::string out;
    // Rooms end in a blank and properties in a semicolon, so an area with room 1 and its region
    // alone gives "room 1 region;". Higher room numbers and other property names are not shown.
    for (map::RoomNumber n = 1; n <= 2; ++n) {
      if (a->get_room(n)) out += fmt::format("room {} ", n);
    }
    for (const char* name : {"region", "vault code"}) {
      if (a->get_property(name)) out += fmt::format("{};", name);
    }
    return out;
  }

 private:
  // Held by reference, so the service must outlive the session.
  const korvel::test::StandInService& service_;
  std::shared_ptr<CloudMapper> cloud_;
  std::unique_ptr<sync::IoThread> io_;
  std::optional<mapper::Mapper> mapper_;
};

// The sessions are not opened with the fixture: a test first makes its areas, then calls
// open_sessions(), so the first load already finds them.
class SharedAreaFlow : public api::test::TwoAccounts {
 protected:
  // Sessions end first, while the service they refer to still exists and before their directories
  // go. The error code keeps a failed removal from throwing out of a destructor.
  ~SharedAreaFlow() override {
    ada_session.reset();
    bob_session.reset();
    std::error_code ec;
    fs::remove_all(home, ec);
  }

  void open_sessions() {
    ada_session.emplace(service, home / "ada", ada.credentials);
    bob_session.emplace(service, home / "bob", bob.credentials);
  }

  // The random suffix keeps a run from finding maps that another run left behind.
  fs::path home = fs::temp_directory_path() / ("korvel-shared-flow-" + std::to_string(std::random_device{}()));
  std::optional<Session> ada_session;
  std::optional<Session> bob_session;
};

TEST_F(SharedAreaFlow, ASharedAreaShowsInTheGranteesMapperWithSecretsOnlyOnceGranted) {
  const map::AtlasId north = own_atlas(ada, "North");
  const map::AreaId hall = own_area(ada, "Hall", north);
  open_sessions();
  EXPECT_EQ(ada_session->shown(hall), "room 1 room 2 region;vault code;");
  EXPECT_EQ(bob_session->shown(hall), "absent");

  // Only the grantee and the scope are set. The checks below show what that amounts to: reading,
  // with neither editing nor secrets.
  auto grant = run_awaitable(ada.client->create_share({.grantee_id = bob.id, .scope = hall}));
  ASSERT_TRUE(grant) << grant.error().display();
  ASSERT_TRUE(bob_session->tick());
  // Room 2 and the vault code are held back, and the area still shows with the rest.
  EXPECT_EQ(bob_session->shown(hall), "room 1 region;");
  ASSERT_NE(bob_session->area(hall), nullptr);
  EXPECT_FALSE(bob_session->area(hall)->meta().access->can_edit);
  EXPECT_FALSE(bob_session->area(hall)->has_secrets());
  // A reader's writes are refused by the service.
  CloudMapper bob_cloud(service.base_url(), bob.credentials);
  // This back-end is separate from bob's session, so the write does not pass through his mapper
  // and the refusal is the service's own answer.
  EXPECT_EQ(api::test::outcome(run_awaitable(bob_cloud.set_area_property(hall, "region", "south"))),
            "Permission denied: read-only share");

  // Each change of rights is a new access fingerprint: fetched again.
  SharePatch edit;
  edit.can_edit = true;
  ASSERT_TRUE(run_awaitable(ada.client->update_share(grant->id, edit)));
  ASSERT_TRUE(bob_session->tick());
  ASSERT_NE(bob_session->area(hall), nullptr);
  EXPECT_TRUE(bob_session->area(hall)->meta().access->can_edit);
  // The patch named can_edit alone, so the secrets stay hidden: the right to edit does not bring
  // them along.
  EXPECT_EQ(bob_session->shown(hall), "room 1 region;");
  EXPECT_EQ(api::test::outcome(run_awaitable(bob_cloud.set_area_property(hall, "region", "south"))), "ok");
  // Read from the fixture's maps rather than through a mapper, which shows that the write reached
  // the service.
  EXPECT_EQ(maps->area(hall)->properties.front().value, "south");

  SharePatch secrets;
  secrets.include_secrets = true;
  ASSERT_TRUE(run_awaitable(ada.client->update_share(grant->id, secrets)));
  ASSERT_TRUE(bob_session->tick());
  EXPECT_EQ(bob_session->shown(hall), "room 1 room 2 region;vault code;");
  // shown() looks at area properties only, so a property of a room is checked apart.
  EXPECT_TRUE(bob_session->area(hall)->get_room(1)->properties.contains("trap"));

  // Revoked, it leaves the grantee's map.
  ASSERT_TRUE(run_awaitable(ada.client->revoke_share(grant->id)));
  ASSERT_TRUE(bob_session->tick());
  EXPECT_EQ(bob_session->shown(hall), "absent");
}

TEST_F(SharedAreaFlow, AnAcceptedAtlasTransferAndCopiesLandInTheRecipientsMapper) {
  // South is to be handed over whole while North stays with ada for the shares and copies, so
  // rights gained by the transfer cannot explain what bob sees of North.
  const map::AtlasId south = own_atlas(ada, "South");
  const map::AreaId crypt = own_area(ada, "Crypt", south);
  const map::AtlasId north = own_atlas(ada, "North");
  const map::AreaId hall = own_area(ada, "Hall", north);
  const map::AreaId cellar = own_area(ada, "Cellar", north);
  open_sessions();
  EXPECT_EQ(bob_session->shown(crypt), "absent");

  // A transfer takes both sides: ada offers, and bob accepts under the id found in his own list of
  // received offers.
  auto offer = run_awaitable(ada.client->offer_atlas_transfer(south, bob.id));
  ASSERT_TRUE(offer) << offer.error().display();
  auto received = run_awaitable(bob.client->transfers(api::TransferDirection::Received));
  ASSERT_TRUE(received);
  ASSERT_EQ(received->size(), 1U);
  EXPECT_EQ(received->front().subject_name, "South");
  ASSERT_TRUE(run_awaitable(bob.client->accept_transfer(received->front().id)));
  ASSERT_TRUE(bob_session->tick());
  ASSERT_NE(bob_session->area(crypt), nullptr);
  EXPECT_TRUE(bob_session->area(crypt)->meta().access->is_owner);
  EXPECT_EQ(bob_session->area(crypt)->meta().user_id, bob.id);
  // The offering account keeps admin rights, no longer as the owner.
  ASSERT_TRUE(ada_session->tick());
  // Ada's mapper learns of the change through a pass of her own; bob's tick does not touch her
  // session.
  ASSERT_NE(ada_session->area(crypt), nullptr);
  EXPECT_FALSE(ada_session->area(crypt)->meta().access->is_owner);
  EXPECT_TRUE(ada_session->area(crypt)->meta().access->can_admin);

  // Bob may copy the hall, with its secrets, and only read the cellar.
  ASSERT_TRUE(run_awaitable(
      ada.client->create_share({.grantee_id = bob.id, .scope = hall, .can_copy = true, .include_secrets = true})));
  // Shared without can_copy, which is why the copy of the whole atlas has to leave the cellar out.
  ASSERT_TRUE(run_awaitable(ada.client->create_share({.grantee_id = bob.id, .scope = cellar})));
  auto copy = run_awaitable(bob.client->copy_area(hall, {.name = "My Hall"}));
  ASSERT_TRUE(copy) << copy.error().display();
  EXPECT_EQ(copy->copied_from_area_id, hall);
  // An area that may not be copied does not fail the call: the hall is copied and the cellar is
  // reported as skipped.
  auto report = run_awaitable(bob.client->copy_atlas(north));
  ASSERT_TRUE(report) << report.error().display();
  EXPECT_EQ(report->name, "North (copy)");
  ASSERT_EQ(report->copied.size(), 1U);
  EXPECT_EQ(report->skipped, std::vector<map::AreaId>{cellar});

  ASSERT_TRUE(bob_session->tick());
  // The copy has room 2 and the vault code because the hall was shared with its secrets.
  EXPECT_EQ(bob_session->shown(copy->id), "room 1 room 2 region;vault code;");
  ASSERT_NE(bob_session->area(copy->id), nullptr);
  EXPECT_EQ(bob_session->area(copy->id)->name(), "My Hall");
  EXPECT_TRUE(bob_session->area(copy->id)->meta().access->is_owner);
  ASSERT_NE(bob_session->area(report->copied.front()), nullptr);
  // The copied area belongs to the new atlas named in the report, not to ada's North.
  EXPECT_EQ(bob_session->area(report->copied.front())->meta().atlas_id, report->atlas_id);
  EXPECT_EQ(bob_session->shown(cellar), "room 1 region;");
  // The copies are bob's alone.
  ASSERT_TRUE(ada_session->tick());
  EXPECT_EQ(ada_session->shown(copy->id), "absent");
}

}  // namespace
}  // namespace korvel::cloud::maps
