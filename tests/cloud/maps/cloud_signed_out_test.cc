// A session's cloud maps when the credential goes (the user signs out, or the
// service refuses the token): the maps and their cached copies stay, the
// sync status asks to sign in again, and a sign-in syncs them once more.

#include <chrono>
#include <filesystem>
#include <random>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/sync/io_thread.h"
#include "cloud/backends/cached/cached_backend.h"
#include "cloud/backends/composite_backend.h"
#include "cloud/backends/ephemeral_backend.h"
#include "cloud/backends/local_backend.h"
#include "cloud/map/uuid_text.h"
#include "cloud/maps/cloud_mapper.h"
#include "cloud/mapper/atlas_cache.h"
#include "cloud/mapper/mapper.h"
#include "support/cloud_map_service.h"
#include "support/eventually.h"

namespace korvel::cloud::maps {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const boost::uuids::uuid kViewer = map::parse_uuid_text("5e55105e-0000-4000-8000-00000000005a").value();

using korvel::test::eventually;

class CloudSignedOut : public ::testing::Test {
 public:
  CloudSignedOut()
      : cloud(std::make_shared<CloudMapper>(service.base_url(), credentials)),
        cached(std::make_shared<backends::cached::CachedBackend>(cloud, home / "maps")),
        io(std::make_unique<sync::IoThread>()) {}
  ~CloudSignedOut() override {
    cloud->shutdown();
    mapper.reset();
    io.reset();
    std::error_code ec;
    fs::remove_all(home, ec);
  }

  void open() {
    mapper.emplace(mapper::Mapper::create(
        std::make_shared<backends::CompositeBackend>(std::make_shared<backends::EphemeralBackend>(),
                                                     backends::LocalBackend::shared_for(home / "local"), cached),
        home / "maps", io->executor()));
    auto loaded = boost::asio::co_spawn(io->executor(), mapper->load_all_areas(), boost::asio::use_future).get();
    ASSERT_TRUE(loaded) << loaded.error().display();
  }

  // Wakes the engine and waits for a pass that ends in `state`.
  ::testing::AssertionResult pass_ends(mapper::SyncState state) {
    eventually([&] { return mapper->sync_status()->state != mapper::SyncState::Syncing; });
    // Every pass publishes a status as it starts, so a new one is this pass's.
    const auto before = mapper->sync_status();
    mapper->wake_sync();
    if (eventually([&] {
          const auto now = mapper->sync_status();
          return now != before && now->state == state;
        })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the pass ended in state " << int(mapper->sync_status()->state) << ": "
                                         << mapper->sync_status()->message.value_or("");
  }

  std::size_t cached_copies(const map::AreaId& id) const {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(home / "maps", ec)) {
      if (entry.path().filename().string().starts_with(id.to_string())) ++n;
    }
    return n;
  }

  fs::path home = fs::temp_directory_path() / ("korvel-signed-out-" + std::to_string(std::random_device{}()));
  test::CloudMapService service{"tok", kViewer};
  api::CredentialSource credentials{api::Credential{api::CredentialKind::Session, "tok"}};
  std::shared_ptr<CloudMapper> cloud;
  std::shared_ptr<backends::cached::CachedBackend> cached;
  std::unique_ptr<sync::IoThread> io;
  std::optional<mapper::Mapper> mapper;
};

TEST_F(CloudSignedOut, LosingTheCredentialKeepsTheMapsAndTheirCache) {
  const std::pair<const char*, std::function<void(CloudSignedOut&)>> ways[] = {
      {"the user signs out", [](CloudSignedOut& t) { t.credentials.set(std::nullopt); }},
      {"the service refuses the token",
       [](CloudSignedOut& t) {
         t.service.fail("GET", "/sync", test::HttpReply::json(401, R"({"error":"invalid token"})"));
         t.service.fail("GET", "/me", test::HttpReply::json(401, R"({"error":"invalid token"})"));
         // The refused pass itself signs the credential out, once the
         // account's own route confirms the refusal.
         ASSERT_TRUE(t.pass_ends(mapper::SyncState::SignedOut));
         ASSERT_FALSE(t.credentials.has_credential());
         t.service.clear_faults();
       }},
  };
  for (const auto& [what, lose] : ways) {
    SCOPED_TRACE(what);
    credentials.set(api::Credential{api::CredentialKind::Session, "tok"});
    const map::AreaId hall = service.add_area(std::string("Hall of ") + what);
    mapper.reset();
    open();
    ASSERT_TRUE(pass_ends(mapper::SyncState::Idle));
    ASSERT_NE(mapper->get_current_atlas()->get_area(hall), nullptr);
    ASSERT_EQ(cached_copies(hall), 1U);

    lose(*this);
    ASSERT_TRUE(pass_ends(mapper::SyncState::SignedOut));
    EXPECT_THAT(mapper->sync_status()->message.value_or(""), ::testing::HasSubstr("Sign in again to sync"));
    // A second pass changes nothing: nothing is deleted because the service
    // could not be asked.
    ASSERT_TRUE(pass_ends(mapper::SyncState::SignedOut));
    EXPECT_NE(mapper->get_current_atlas()->get_area(hall), nullptr);
    EXPECT_EQ(cached_copies(hall), 1U);

    // Signed in again, the maps sync: a change made meanwhile arrives.
    service.change_area(hall, [](map::AreaWithDetails& area) { area.rooms.emplace_back().room_number = 3; });
    credentials.set(api::Credential{api::CredentialKind::Session, "tok"});
    ASSERT_TRUE(pass_ends(mapper::SyncState::Idle));
    ASSERT_TRUE(eventually([&] {
      const mapper::AreaPtr now = mapper->get_current_atlas()->get_area(hall);
      return now != nullptr && now->rev() == 2;
    }));
  }
}

// A session that was never signed in lists its other tiers as before.
TEST_F(CloudSignedOut, NeverSignedInSyncsTheOtherTiers) {
  credentials.set(std::nullopt);
  open();
  ASSERT_TRUE(pass_ends(mapper::SyncState::Idle));
  EXPECT_EQ(service.count("GET", "/"), 0U);
}

}  // namespace
}  // namespace korvel::cloud::maps
