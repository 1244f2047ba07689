// A map editor window opened by the application over a session's real map
// object: its state built for the session's server, its title, and its
// messages and events routed through the application.

#include <gtest/gtest.h>

#include "support/app_update_fixtures.h"
#include "ui/app/map_editor_messages.h"
#include "ui/app/update.h"
#include "ui/app/window_look.h"
#include "ui/sessions/session_map.h"

namespace korvel::ui::app {
namespace {

namespace me = map_editor_window;

TEST(MapEditorRouteTest, AWindowOverARealMapEditsItAndSendsItsScopeChangesHome) {
  korvel::test::TempDir dir;
  Korvel state = test::make_state(false, false, test::scratch_home());
  auto map = sessions::build_session_mapper(dir.path() / "cache", dir.path() / "local");
  ASSERT_NE(map->map(), nullptr);
  (void)update(state, message::MapEditorOpened{map, std::make_shared<const std::string>("dune"), 5});
  const auto& window = state.map_editor_windows.at(5);
  ASSERT_TRUE(window.model);
  // A map without areas: nothing shown, the plain title, the window's server.
  EXPECT_FALSE(window.model->editor.area);
  EXPECT_EQ(title(state, 5), "korvel map editor");
  EXPECT_EQ(window.model->server_name, "dune");
  EXPECT_FALSE(window.model->show_all_atlases);

  // The window's own messages reach its state; a scope change comes back
  // to the application's scopes.
  (void)update(state, map_editor_message(5, me::message::SetShowAllAtlases{true}));
  EXPECT_TRUE(window.model->show_all_atlases);
  map::AreaId area;
  area.value.data[0] = 9;
  window.model->modal = me::modal::Scope{"Keep", {"dune"}, {}, me::ScopeTarget{area}};
  (void)update(state, map_editor_message(5, me::message::ToggleServerScope{"dune", true}));
  EXPECT_EQ(state.map_scopes.area_entries(area), config::HostKeySet{"dune"});
  map->shut_down();
}

// A session whose settings could not be read has no cloud maps: its map
// editor says why, in place of the banner that offers a sign-in, which
// would not bring them back.
TEST(MapEditorRouteTest, AnEditorOverAMapWithoutCloudMapsSaysWhy) {
  korvel::test::TempDir dir;
  Korvel state = test::make_state(false, false, test::scratch_home());
  auto off = sessions::build_session_mapper(dir.path() / "cache", dir.path() / "local", {},
                                            cloud::api::CredentialSource(),
                                            backends::kCloudMapsOffUnreadableSettings);
  (void)update(state, message::MapEditorOpened{off, std::make_shared<const std::string>("dune"), 5});
  const auto& window = state.map_editor_windows.at(5);
  ASSERT_TRUE(window.model);
  ASSERT_FALSE(window.model->notices.empty());
  EXPECT_EQ(window.model->notices.back(), std::string(backends::kCloudMapsOffUnreadableSettings));
  EXPECT_TRUE(window.model->banner_dismissed);
  off->shut_down();
}

TEST(MapEditorRouteTest, ALinkWithoutAMapOpensNoEditor) {
  Korvel state = test::make_state();
  (void)update(state, message::MapEditorOpened{std::make_shared<test::RecordingMapper>(), nullptr, 6});
  ASSERT_TRUE(state.map_editor_windows.contains(6));
  EXPECT_FALSE(state.map_editor_windows.at(6).model);
  EXPECT_EQ(title(state, 6), "korvel map editor");
}

}  // namespace
}  // namespace korvel::ui::app
