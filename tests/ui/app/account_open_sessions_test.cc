// The open sessions' cloud maps follow the account: a sign-in brings them up
// without a restart, a sign-out stops their syncing and keeps what they
// hold, a map request the service refuses signs the account out.

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ui/app/account_actions.h"
#include "cloud/mapper/atlas_cache.h"
#include "support/cloud_map_service.h"
#include "support/eventually.h"
#include "ui/app/account_stand_in.h"
#include "ui/sessions/session_map.h"
#include "ui/windows/korvel_window/session_opening.h"

namespace korvel::ui::app {
namespace {

using namespace test;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

using korvel::test::eventually;

// The open sessions share the account's credential: a sign-in brings their
// cloud maps up without a restart, a sign-out stops their syncing and keeps
// what they hold, and a map request the service refuses signs the account out.
TEST_F(AccountStandInTest, OpenSessionsFollowTheSignIn) {
  Korvel state = boot();
  const map::AreaId hall = maps->add_area("Hall");
  auto open = [&](session::SessionId id) {
    state.sessions.insert(korvel_window::make_managed_session(
        id, state.home, "mud", "hero", false, korvel_window::read_session_files(state.home, "mud", "hero"),
        state.account.handles().credentials));
    auto& session = state.sessions.sessions().at(id);
    EXPECT_EQ(load_maps(session), "");
    return std::dynamic_pointer_cast<sessions::SessionMapper>(session.mapper);
  };
  const auto early = open(1);
  EXPECT_EQ(early->mapper().get_current_atlas()->get_area(hall), nullptr) << "signed out: no cloud maps";

  apply(state, establish_session(state, verify(state)));
  EXPECT_TRUE(eventually([&] { return early->mapper().get_current_atlas()->get_area(hall) != nullptr; }))
      << "the open session's maps came up";
  const auto late = open(2);
  EXPECT_NE(late->mapper().get_current_atlas()->get_area(hall), nullptr) << "and a new session's";

  apply(state, sign_out(state, false));
  for (const auto& mapper : {early, late}) {
    EXPECT_TRUE(eventually([&] { return mapper->sync_status().find("Sign in again to sync") != std::string::npos; }))
        << mapper->sync_status();
    EXPECT_NE(mapper->mapper().get_current_atlas()->get_area(hall), nullptr) << "what it holds stays";
  }
  const std::size_t synced = service.count("GET", "/sync");
  early->mapper().wake_sync();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(service.count("GET", "/sync"), synced) << "no longer syncing";

  // Signed in again, then the service refuses the token on a map request:
  // the account signs out here and says so.
  apply(state, establish_session(state, verify(state)));
  ASSERT_TRUE(eventually([&] { return service.count("GET", "/sync") > synced; }));
  // Counted before the token goes: the other session's sync pass may be the
  // one refused, with any request of the cloud tier.
  const std::size_t asked = service.requests().size();
  service.with_state([](korvel::test::StandInState& s) { s.sessions.clear(); });
  early->mapper().wake_sync();
  ASSERT_TRUE(eventually([&] { return !state.account.credentials().has_credential(); }));
  EXPECT_GT(service.requests().size(), asked);
  apply(state, update(state, message::OpenMainWindow{}));
  EXPECT_FALSE(state.account.snapshot()->signed_in);
  EXPECT_TRUE(store().entries.empty()) << "the refused token is deleted from the store";
  EXPECT_THAT(state.startup_warnings, ::testing::Contains(HasSubstr("Sign in again to sync")));
  for (const session::SessionId id : {1, 2}) ASSERT_TRUE(state.sessions.shutdown_and_remove(id));
}

}  // namespace
}  // namespace korvel::ui::app
