// The Automations window opened the way the user opens it, from the main
// window's toolbar over a connected session, and its Session Store scene
// following the live session: the game sends GMCP, the user's module
// publishes what it hears, and the scene's rows change with each message.
// With KORVEL_SCREENSHOT_DIR set, each stage is kept as a PNG there.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "core/config/edits.h"
#include "core/config/profile.h"
#include "core/config/server.h"
#include "core/runtime/registry.h"
#include "core/store/runtime_catalogue.h"
#include "support/scripted_telnet_server.h"
#include "support/server_thread.h"
#include "support/temp_home.h"
#include "ui/app/application.h"
#include "ui/app/fonts.h"
#include "ui/chrome/toolbar.h"
#include "ui/qt_app.h"
#include "ui/view_kit/row_list.h"
#include "window_probes.h"
#include "xcb_steps.h"
#include "ui/sessions/managed_session.h"

namespace korvel::ui::app {
namespace {

using korvel::test::ScriptedTelnetServer;
using Step = ScriptedTelnetServer::Step;
using korvel::test::ServerThread;
namespace aw = automations_window;
using test::shot;
using test::shown;

using AutomationsStoreLiveTest = korvel::test::TempHome;

// Finds a button by its exact text, not by object name. Hidden matches are passed over, and a null
// root or no match gives nullptr, so a step can ask before the button is up and ask again later.
QAbstractButton* button_reading(QWidget* root, const QString& text) {
  if (root == nullptr) return nullptr;
  for (auto* b : root->findChildren<QAbstractButton*>()) {
    if (b->isVisible() && b->text() == text) return b;
  }
  return nullptr;
}

// Frames a message as a telnet subnegotiation: IAC SB and option 201 (GMCP) in front, IAC SE
// behind. A 0xff byte inside the message is not doubled, so pass plain ASCII such as the JSON
// below.
std::string gmcp(std::string_view message) { return "\xff\xfa\xc9" + std::string(message) + "\xff\xf0"; }

// Whether a value row of the store scene shows the text.
bool scene_shows(QWidget* root, std::string_view text) {
  if (root == nullptr) return false;
  for (auto* list : root->findChildren<view_kit::RowList*>(QStringLiteral("store-values"))) {
    if (!list->isVisible()) continue;
    for (std::size_t i = 0; i < list->size(); ++i) {
      // A substring match, so "hp: 10" is found inside a longer row text. "hp: 40" can mark the
      // third message because the module publishes maxhp under the key "of"; a row reading "maxhp:
      // 40" would match from the first message on.
      if (list->row_text(i).toStdString().find(text) != std::string::npos) return true;
    }
  }
  return false;
}

TEST_F(AutomationsStoreLiveTest, TheToolbarOpensTheWindowAndTheStoreFollowsTheGame) {
  // The Qt application object has to exist before fonts are registered and a default is set.
  korvel::test::qt_app();
  (void)register_embedded_fonts();
  apply_default_font();
  ASSERT_TRUE(test::on_x11()) << "this program runs under scripts/with_xvfb.sh";
  // The game offers GMCP, then sends the vitals three times, a while apart.
  ServerThread server({Step::send("Welcome.\r\n\xff\xfb\xc9"), Step::pause(2500),
                       Step::send(gmcp(R"(Char.Vitals {"hp": 10, "maxhp": 40})")), Step::pause(1500),
                       Step::send(gmcp(R"(Char.Vitals {"hp": 25, "maxhp": 40})")), Step::pause(1500),
                       Step::send(gmcp(R"(Char.Vitals {"hp": 40, "maxhp": 40})")), Step::await_client_close()});
  // The server thread is started before this because its port goes into the saved settings. The
  // profile that follows belongs to "mud", so the server is created first.
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"127.0.0.1", server.port(), {}, false}));
  ASSERT_TRUE(config::create_profile(korvel_home(), "mud", "hero", {"", ""}));
  // Written before the first step connects, so the session finds the module on disk. It turns
  // {"hp": 10, "maxhp": 40} into { hp: 10, of: 40 }, and the later steps look for that hp in the
  // scene's rows.
  korvel::test::write_text_file(home() / "mud" / "modules" / "main.ts", R"(import { createState, echo } from "korvel:core";
import gmcp from "korvel:state/gmcp";
export const health = createState<{ hp: number; of: number }>();
gmcp.watch("Char.Vitals", (v: any) => {
  health.value = { hp: v.hp, of: v.maxhp };
  echo(`health ${v.hp}`);
});
)");

  Application app(korvel_home());
  // The steps capture these by reference: early steps fill them in and later ones use them, so
  // they are declared ahead of the steps and the order of the steps matters.
  WindowId main_id = 0;
  QWidget* main_window = nullptr;
  QWidget* aw_window = nullptr;
  std::string seen_link = "no window";
  test::Steps steps(
      app,
      {
          {"the main window is mapped and connects",
           [&](const Korvel& state) {
             main_id = state.main_windows.begin()->first;
             main_window = app.window_widget(main_id);
             // Returning false means "not yet". The post stands after this check and is followed
             // by true, so the connect event is sent once.
             if (main_window == nullptr || !main_window->isVisible()) return false;
             app.post(message::Main{main_id, korvel_window::ConnectEvent{connect::event::Connect{"mud", "hero"}}});
             return true;
           }},
          {"the session is connected; the toolbar stayed open",
           [&](const Korvel& state) {
             // The connect above is expected to make session 0, the same number the Automations
             // window's record is compared with later. The null test covers the time before it
             // exists.
             const auto* s = state.sessions.get(0);
             return s != nullptr && s->connected;
           }},
          {"the toolbar's Automations button opens the window",
           [&](const Korvel&) {
             auto* automations = button_reading(main_window, QStringLiteral("Automations"));
             if (automations == nullptr) return false;
             automations->click();
             return true;
           }},
          {"the Automations window shows the connected session on its dashboard",
           [&](const Korvel& state) {
             if (state.automations_windows.empty()) return false;
             const auto& record = state.automations_windows.begin()->second;
             EXPECT_EQ(record.session, 0U);
             aw_window = app.window_widget(state.automations_windows.begin()->first);
             if (aw_window == nullptr || !aw_window->isVisible()) return false;
             auto* link = shown<QLabel>(aw_window, "dashboard-link");
             seen_link = link == nullptr ? "no mark" : link->text().toStdString();
             // The label may be absent or read something else at first. The last reading stays in
             // seen_link so that a stall here can be explained in the closing message.
             if (seen_link != "Connected") return false;
             shot(aw_window, "live-01-dashboard-connected");
             return true;
           }},
          {"the store scene opens and waits for the session",
           [&](const Korvel&) {
             auto* store = shown<QPushButton>(aw_window, "action-store");
             if (store == nullptr) return false;
             store->click();
             return true;
           }},
          {"the first vitals are published",
           [&](const Korvel&) {
             // The script sends 25 only 1500 ms after 10, so this step has to see the row within
             // that gap; once replaced, "hp: 10" does not come back.
             if (!scene_shows(aw_window, "hp: 10")) return false;
             shot(aw_window, "live-02-store-hp10");
             return true;
           }},
          {"the rows change with the next message",
           [&](const Korvel&) {
             if (!scene_shows(aw_window, "hp: 25")) return false;
             shot(aw_window, "live-03-store-hp25");
             return true;
           }},
          {"and the last, at the smallest size",
           [&](const Korvel&) {
             if (!scene_shows(aw_window, "hp: 40")) return false;
             aw_window->resize(900, 560);
             return true;
           }},
          {"the smallest store scene",
           [&](const Korvel&) {
             // The resize asked for in the step before may not have taken effect yet, so the
             // picture waits for the new width.
             if (aw_window->width() != 900) return false;
             shot(aw_window, "live-04-small-store-hp40");
             return true;
           }},
      });
  EXPECT_EQ(steps.run(), 0);
  // "none" means that no step stalled; otherwise the name of the stuck step is printed with what
  // the client sent and the last mark read.
  EXPECT_EQ(steps.stalled_at(), "none") << "the client sent: " << server.sent_by_client() << "; the mark read: " << seen_link;
  // Threads still in the registry are taken out and joined before the test's locals and its
  // fixture go away.
  for (auto& t : runtime::registry::take_runtime_threads()) t.join();
}

}  // namespace
}  // namespace korvel::ui::app
