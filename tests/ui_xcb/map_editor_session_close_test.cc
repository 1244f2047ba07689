// A session closed while its map is open in the map editor, and then the
// program told to end (as SIGTERM tells it: every window closed): the
// editor's window still holds the session's map object, and a call of the
// editor still in flight a handle of its mapper; dropping the map object
// ends the map's thread at once rather than after the termination's grace,
// whoever holds a handle.

#include <chrono>
#include <future>
#include <optional>

#include <QWidget>
#include <gtest/gtest.h>

#include "cloud/backends/local_backend.h"
#include "cloud/map/map_json.h"
#include "cloud/mapper/atlas_cache.h"
#include "cloud/mapper/mapper.h"
#include "core/config/edits.h"
#include "core/runtime/registry.h"
#include "support/temp_home.h"
#include "ui/app/application.h"
#include "ui/qt_app.h"
#include "ui/sessions/managed_session.h"
#include "xcb_steps.h"

namespace korvel::ui::app {
namespace {

using MapEditorSessionCloseTest = korvel::test::TempHome;

TEST_F(MapEditorSessionCloseTest, TheProgramEndsPromptlyAfterASessionClosedUnderAnOpenMapEditor) {
  korvel::test::qt_app();
  ASSERT_TRUE(test::on_x11()) << "this program runs under scripts/with_xvfb.sh";
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"127.0.0.1", 1, {}, false}));
  ASSERT_TRUE(config::create_profile(korvel_home(), "mud", "hero", {"", ""}));
  map::AreaWithDetails harbour;
  harbour.area.id.value.data[0] = 0x4b;
  harbour.area.name = "Harbour";
  harbour.area.rev = 1;
  for (map::RoomNumber n = 1; n <= 3; ++n) {
    map::RoomWithDetails r;
    r.room_number = n;
    r.title = "Quay";
    r.x = static_cast<float>(n);
    harbour.rooms.push_back(r);
  }
  korvel::test::write_text_file(backends::LocalBackend::area_path(home() / "mud" / "local", harbour.area.id),
                                *map::write_json(harbour, map::JsonLayout::Pretty));

  std::chrono::steady_clock::time_point told_to_end;
  std::string stalled;
  // As an editor's call keeps it until its answer comes.
  std::optional<mapper::Mapper> in_flight;
  {
    Application app(korvel_home());
    WindowId main = 0;
    test::Steps steps(
        app,
        {
            {"the main window is up; the profile opens offline",
             [&](const Korvel& state) {
               main = state.main_windows.begin()->first;
               QWidget* window = app.window_widget(main);
               if (window == nullptr || !window->isVisible()) return false;
               app.post(message::Main{main, korvel_window::ConnectEvent{connect::event::OpenOffline{"mud", "hero"}}});
               return true;
             }},
            {"its maps loaded; the map editor opens on them",
             [&](const Korvel& state) {
               const sessions::ManagedSession* s = state.sessions.get(0);
               if (s == nullptr || !s->mapper || s->mapper->map() == nullptr) return false;
               if (!s->mapper->map()->get_current_atlas()->get_area(harbour.area.id)) return false;
               in_flight = *s->mapper->map();
               app.post(message::OpenMapEditor{s->mapper, s->server_name});
               return true;
             }},
            {"the editor's window shows; the session is closed under it",
             [&](const Korvel& state) {
               if (state.map_editor_windows.empty()) return false;
               QWidget* editor = app.window_widget(state.map_editor_windows.begin()->first);
               if (editor == nullptr || !editor->isVisible()) return false;
               app.post(message::Session{0, sessions::Close{}});
               return true;
             }},
            {"the session is gone and the editor still open",
             [&](const Korvel& state) {
               if (state.sessions.get(0) != nullptr) return false;
               EXPECT_FALSE(state.map_editor_windows.empty());
               told_to_end = std::chrono::steady_clock::now();
               return true;
             }},
        });
    (void)steps.run();
    stalled = steps.stalled_at();
  }
  // What the program's end then waits for: the application's windows and
  // the session's map object with them, and the runtime threads.
  for (auto& t : runtime::registry::take_runtime_threads()) {
    auto joined = std::async(std::launch::async, [&t] { t.join(); });
    ASSERT_EQ(joined.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }
  ASSERT_EQ(stalled, "none");
  EXPECT_LT(std::chrono::steady_clock::now() - told_to_end, std::chrono::seconds(5))
      << "the closed session's map thread held the program's end";
  ASSERT_TRUE(in_flight);
  EXPECT_TRUE(in_flight->get_current_atlas()->get_area(harbour.area.id)) << "the handle left still reads";
}

}  // namespace
}  // namespace korvel::ui::app
