// Several sessions in one window, each with a script pane of 240 pixels
// beside its main pane, at the window's default and smallest sizes: every
// terminal keeps a readable width, what does not fit scrolls, and the
// script panes' widgets draw their text in the theme's colour.

#include <string>

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/config/edits.h"
#include "core/config/profile.h"
#include "core/config/server.h"
#include "core/runtime/registry.h"
#include "support/temp_home.h"
#include "theme/qt_style.h"
#include "ui/app/application.h"
#include "ui/app/window_look.h"
#include "ui/components/session_pane/pane_body.h"
#include "ui/components/session_pane/session_pane_view.h"
#include "ui/qt_app.h"
#include "ui/terminal/split_terminal_pane.h"
#include "ui/windows/korvel_window/pane_grid_view.h"
#include "xcb_steps.h"

namespace korvel::ui::app {
namespace {

using korvel_window::PaneGridView;
using session_pane::SessionPaneView;

using PaneGridSessionsTest = korvel::test::TempHome;

// Each case runs a list of steps against a live Application. A step that returns false is tried
// again on a later turn, so the steps wait for windows, sessions and layout by polling. They share
// the window id and two counters by reference, and must run in order, because the first fills in
// the id that the rest look widgets up with. The last step measures the settled grid, compares the
// panes' widths with the scroller's viewport and saves a picture. The module below gives each
// session its one script pane.
constexpr char kModule[] =
    "import { session } from \"korvel:core\";\n"
    "import { createWidget, Column, Text, ProgressBar } from \"korvel:widgets\";\n"
    "const status = session.mainPane.split(\"right\", { name: \"status\", width: 240 });\n"
    "status.echo(\"\");\n"
    "createWidget(\"vitals\", Column({ padding: 6, spacing: 4 }, [Text({}, [\"HP 72 / 100\"]),\n"
    "  ProgressBar({ value: 72, color: \"#c0392b\", height: 10 })]), { pane: \"status\" });\n"
    "session.echo(\"The cold wind blows from the north across the Dragon Coast, and the gulls cry.\");\n";

// Opens `count` sessions offline in the first main window at `size` and
// checks the panes once the grid has settled.
void open_sessions_at(Application& app, int count, QSize size, const std::string& picture) {
  // These outlive the single calls of the steps, which capture them by reference. `opened` is the
  // number of sessions asked for so far and also the id expected for the next one, since ids are
  // taken to count up from 0.
  WindowId id = 0;
  int opened = 0;
  int settled = 0;
  test::Steps steps(
      app, {
               {"the main window is mapped",
                [&](const Korvel& state) {
                  id = state.main_windows.begin()->first;
                  QWidget* window = app.window_widget(id);
                  if (window == nullptr || !window->isVisible()) return false;
                  // The resize is asked for before any session opens, so the grid is built at the
                  // size under test.
                  window->resize(size);
                  return true;
                }},
               {"every session is open with its script pane",
                [&](const Korvel& state) {
                  // The main pane is not counted in `panes`; it is reached with key 0 instead. A
                  // size of 1 therefore means that the script has run and its split has arrived.
                  const auto ready = [&](session::SessionId s) {
                    const auto* session = state.sessions.get(s);
                    return session != nullptr && session->panes.size() == 1;
                  };
                  // Sessions open one at a time, so the ids follow the order of the profiles. With
                  // `opened` at 2, session 1 must have its script pane before "hero2" is asked
                  // for. The same check holds the step back after the last request, until that
                  // session is ready too.
                  if (opened > 0 && !ready(static_cast<session::SessionId>(opened - 1))) return false;
                  if (opened < count) {
                    app.post(message::Main{id, korvel_window::ConnectEvent{connect::event::OpenOffline{
                                                   "mud", fmt::format("hero{}", opened)}}});
                    ++opened;
                    // The request is only posted here; the session turns up in the state on a
                    // later turn.
                    return false;
                  }
                  return true;
                }},
               {"the grid shows every pane",
                [&](const Korvel& state) {
                  auto* grid = app.window_widget(id)->findChild<PaneGridView*>(QStringLiteral("panes"));
                  if (grid == nullptr) return false;
                  for (const auto& [s, session] : state.sessions.sessions()) {
                    for (const auto& [key, pane] : session.panes) {
                      QWidget* w = grid->pane_widget({s, key});
                      if (w == nullptr || !w->isVisible()) return false;
                    }
                    QWidget* main = grid->pane_widget({s, 0});
                    if (main == nullptr || !main->isVisible()) return false;
                  }
                  // Panes can be visible before their widths are final. The step passes on the
                  // 21st turn that finds them all shown, which leaves the layout time to settle
                  // before anything is measured.
                  return ++settled > 20;
                }},
               {"each terminal is readable and the rest scrolls",
                [&](const Korvel& state) {
                  QWidget* window = app.window_widget(id);
                  auto* grid = window->findChild<PaneGridView*>(QStringLiteral("panes"));
                  const int readable = session_pane::readable_terminal_width();
                  // The sum of the pane widths alone, main and script panes together, without
                  // anything the grid may place between them.
                  int needed = 0;
                  for (const auto& [s, session] : state.sessions.sessions()) {
                    // The cast is unchecked and relies on key 0 naming a session's main pane. The
                    // null checks of the step before also cover the pointers used here.
                    auto* main = static_cast<SessionPaneView*>(grid->pane_widget({s, 0}));
                    // The terminal is measured rather than its pane, since the pane may be wider
                    // than the text area inside it.
                    const int terminal = main->main_body()->terminal()->width();
                    EXPECT_GE(terminal, readable) << picture << ": session " << s << "'s terminal";
                    needed += main->width();
                    for (const auto& [key, pane] : session.panes) {
                      QWidget* script = grid->pane_widget({s, key});
                      EXPECT_GE(script->width(), session_pane::kWidgetPaneMinimumWidth) << picture;
                      needed += script->width();
                    }
                  }
                  auto* scroller = grid->findChild<QScrollArea*>(QStringLiteral("pane-scroller"));
                  // The scroll bar must show exactly when the panes do not fit. Panes of 1200
                  // pixels in a viewport of 1000 need it; panes of exactly 1000 do not.
                  const bool fits = needed <= scroller->viewport()->width();
                  EXPECT_EQ(scroller->horizontalScrollBar()->isVisible(), !fits)
                      << picture << ": panes need " << needed << " of " << scroller->viewport()->width();
                  // The session opened last is the active one, and in view.
                  const auto active = state.main_windows.at(id).active_session;
                  EXPECT_EQ(active, static_cast<session::SessionId>(count - 1)) << picture;
                  // A failed EXPECT does not leave the step, so an empty `active` has to be kept
                  // from the dereference below.
                  if (active) {
                    QWidget* shown = grid->pane_widget({*active, 0});
                    // The pane's corner in viewport coordinates: x is negative when the pane
                    // starts left of the visible part. Only the top left corner is tested, so a
                    // pane wider than the viewport can still count as in view.
                    const QRect seen(shown->mapTo(scroller->viewport(), QPoint(0, 0)), shown->size());
                    EXPECT_TRUE(scroller->viewport()->rect().contains(seen.topLeft())) << picture << ": " << seen.x();
                  }
                  // The widgets' text is in the theme's colour wherever the pane was built.
                  const QColor text = theme::to_qcolor(app::theme(state, id).text);
                  // Counted so that the colour check cannot pass merely because no label matched.
                  int labels = 0;
                  for (auto* label : window->findChildren<QLabel*>()) {
                    if (label->text() != QStringLiteral("HP 72 / 100") || !label->isVisible()) continue;
                    ++labels;
                    // rgb() leaves transparency out of the comparison.
                    EXPECT_EQ(label->palette().color(QPalette::WindowText).rgb(), text.rgb()) << picture;
                  }
                  EXPECT_GT(labels, 0) << picture;
                  (void)window->grab().save(QString::fromStdString(picture));
                  return true;
                }},
           });
  EXPECT_EQ(steps.run(), 0);
  EXPECT_EQ(steps.stalled_at(), "none") << picture;
}

TEST_F(PaneGridSessionsTest, TerminalsKeepAReadableWidthWhateverTheNumberOfSessions) {
  korvel::test::qt_app();
  ASSERT_TRUE(test::on_x11()) << "this program runs under scripts/with_xvfb.sh";
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"mud.example", 4000, {}, false}));
  // Four profiles, "hero0" to "hero3", are enough for the largest case; the smaller cases use the
  // first three.
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(config::create_profile(korvel_home(), "mud", fmt::format("hero{}", i), {"", ""}));
  }
  korvel::test::write_text_file(home() / "mud" / "modules" / "main.ts", kModule);
  struct Case {
    int sessions;
    QSize size;
  } cases[] = {{3, {1024, 768}}, {4, {1024, 768}}, {3, {640, 400}}, {4, {640, 400}}};
  for (const auto& c : cases) {
    // A new Application for each case, because the steps expect session ids to start at 0. It is
    // destroyed at the end of the round, before the next one opens over the same home directory.
    Application app(korvel_home());
    open_sessions_at(app, c.sessions, c.size,
                     fmt::format("/tmp/korvel_grid_{}_sessions_{}x{}.png", c.sessions, c.size.width(),
                                 c.size.height()));
  }
  // The threads are joined after the last Application is gone, so none is left running when the
  // test ends.
  for (auto& t : runtime::registry::take_runtime_threads()) t.join();
}

}  // namespace
}  // namespace korvel::ui::app
