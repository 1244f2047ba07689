// A pane dragged by its title bar out of its main window and released over
// the bare desktop opens in a new main window where it was dropped, on a
// real X server where windows have real places.

#include <QCursor>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "core/config/edits.h"
#include "core/config/profile.h"
#include "core/config/server.h"
#include "core/runtime/registry.h"
#include "support/temp_home.h"
#include "ui/app/application.h"
#include "ui/qt_app.h"
#include "ui/windows/korvel_window/pane_grid_view.h"
#include "xcb_steps.h"

namespace korvel::ui::app {
namespace {

using korvel_window::PaneGridView;

using TearOffTest = korvel::test::TempHome;

// Each step returns false while what it waits for is not there yet, and true once it has acted.
// Checks therefore come before actions, so that a repeated call does not act twice. Later steps
// use the window, grid and id that earlier ones stored in the locals, so their order matters.
TEST_F(TearOffTest, APaneReleasedOverTheDesktopOpensInANewWindowWhereItWasDropped) {
  korvel::test::qt_app();
  ASSERT_TRUE(test::on_x11()) << "this program runs under scripts/with_xvfb.sh";
  // The server and profile are written before the application is built; the OpenOffline events
  // below name them as "mud" and "hero".
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"mud.example", 4000, {}, false}));
  ASSERT_TRUE(config::create_profile(korvel_home(), "mud", "hero", {"", ""}));
  // All three points are in screen pixels, while the state holds cursor positions relative to the
  // window, so the steps subtract `origin` before comparing.
  const QPoint origin(100, 80);   // where the main window sits
  const QPoint inside(300, 200);  // a point over the grid, in screen pixels
  const QPoint drop(1300, 300);   // over no window
  // The second session's pane; the first session's is {0, 0} and has to stay behind.
  const layout::PaneRef torn{1, 0};

  Application app(korvel_home());
  WindowId source = 0;
  QWidget* window = nullptr;
  PaneGridView* grid = nullptr;
  QPoint opened_at;
  test::Steps steps(
      app,
      {
          {"the main window is mapped at its place",
           [&](const Korvel& state) {
             // Only one main window exists at this point, so the first entry is the source.
             source = state.main_windows.begin()->first;
             window = app.window_widget(source);
             if (window == nullptr || !window->isVisible()) return false;
             window->move(origin);
             return true;
           }},
          {"two sessions are opened offline into it",
           [&](const Korvel&) {
             // A move on X11 takes effect later, so this waits until the window really is at
             // `origin`; the later coordinates depend on it.
             if (window->pos() != origin) return false;
             for (int i = 0; i < 2; ++i) {
               // The events are only posted here; the next step waits for their two panes.
               app.post(message::Main{
                   source, korvel_window::ConnectEvent{connect::event::OpenOffline{"mud", "hero"}}});
             }
             return true;
           }},
          {"the grid shows both panes",
           [&](const Korvel& state) {
             const auto& main = state.main_windows.at(source);
             if (!main.pane_grid || main.pane_grid->panes.size() != 2) return false;
             grid = window->findChild<PaneGridView*>(QStringLiteral("panes"));
             if (grid == nullptr || grid->pane_widget(torn) == nullptr || !grid->pane_widget(torn)->isVisible()) {
               return false;
             }
             // Title bars show: the menu stayed open.
             return true;
           }},
          {"the second session's pane is picked up by its title bar",
           [&](const Korvel&) {
             // The search starts inside the torn pane, so the other pane's title bar cannot be
             // picked.
             QWidget* title_bar = grid->pane_widget(torn)->findChild<QWidget*>(QStringLiteral("pane-title-bar"));
             if (title_bar == nullptr || !title_bar->isVisible()) return false;
             // Only a press: the button stays down over the next steps until the release on the
             // overlay.
             QTest::mousePress(title_bar, Qt::LeftButton, {}, title_bar->rect().center());
             return true;
           }},
          {"the drag is under way and the pointer starts over the grid",
           [&](const Korvel& state) {
             // The pointer moves only once the state records a drag, so that the first position
             // the drag notes is `inside`.
             if (!state.pane_drag) return false;
             QCursor::setPos(inside);
             return true;
           }},
          {"the drag saw where it started",
           [&](const Korvel& state) {
             // Expected here is (300 - 100, 200 - 80) = (200, 120). Whole numbers this small are
             // exact as floats, so == is enough.
             return state.pane_drag && state.pane_drag->first_cursor &&
                    state.pane_drag->first_cursor->x == static_cast<float>(inside.x() - origin.x()) &&
                    state.pane_drag->first_cursor->y == static_cast<float>(inside.y() - origin.y());
           }},
          {"the pointer leaves the window",
           [&](const Korvel&) {
             // The move is a step of its own, so the application can handle it before the next
             // step looks at the tracker.
             QCursor::setPos(drop);
             return true;
           }},
          {"the window saw the pointer over the desktop, and the pane is released there",
           [&](const Korvel& state) {
             // The release waits until the tracker holds the drop point, (1300 - 100, 300 - 80) =
             // (1200, 220), which lies outside the window.
             const auto* tracked = state.window_tracker.get(source);
             if (tracked == nullptr || !tracked->cursor ||
                 tracked->cursor->x != static_cast<float>(drop.x() - origin.x()) ||
                 tracked->cursor->y != static_cast<float>(drop.y() - origin.y())) {
               return false;
             }
             auto* overlay = grid->findChild<QWidget*>(QStringLiteral("pane-drop-overlay"));
             // QTest delivers the event straight to the given widget and takes local coordinates,
             // hence the mapping from the screen point.
             QTest::mouseRelease(overlay, Qt::LeftButton, {}, overlay->mapFromGlobal(drop));
             return true;
           }},
          {"a new main window holds the pane where it was dropped",
           [&](const Korvel& state) {
             if (state.main_windows.size() != 2) return false;
             // Takes the entry with the highest id as the new window, which relies on ids growing.
             const auto& [id, torn_window] = *state.main_windows.rbegin();
             QWidget* shown = app.window_widget(id);
             if (shown == nullptr || !shown->isVisible() || !torn_window.pane_grid) return false;
             // From here on the step no longer waits: the pane must already be in the new window
             // and gone from the old one.
             EXPECT_EQ(torn_window.pane_grid->panes.size(), 1u);
             EXPECT_TRUE(torn_window.pane_grid->handle_of(torn).has_value());
             const auto& left = state.main_windows.at(source);
             EXPECT_FALSE(left.pane_grid->handle_of(torn).has_value());
             EXPECT_TRUE(left.pane_grid->handle_of({0, 0}).has_value());
             // Kept for the check after the run, which expects (1300 - 40, 300 - 12) = (1260,
             // 288).
             opened_at = shown->pos();
             return true;
           }},
      });
  EXPECT_EQ(steps.run(), 0);
  EXPECT_EQ(steps.stalled_at(), "none");
  // The drop point lands on the new window's title bar, a little in from
  // its left edge, so the window sits where the user let go of the pane.
  EXPECT_EQ(opened_at, drop + QPoint(-40, -12));
  // Joins the runtime threads while `app` and the temporary home still exist.
  for (auto& t : runtime::registry::take_runtime_threads()) t.join();
}

}  // namespace
}  // namespace korvel::ui::app
