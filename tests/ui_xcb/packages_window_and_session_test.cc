// What the real Automations window says of each package against what the
// open session of the same home did with it, on the X server: ann publishes
// tools and a package whose entry lies outside it; pat, signed in, has both
// in the lock. The session loads tools and refuses the other, and the
// window says the same; ann then publishes tools 2.0.0, which asks for the
// network: the window shows v1.0.0 loaded with the update held back, and
// after "Grant & update" v2.0.0, which the session then loads. pat's own
// dice, listed by pat's own notes, runs only once its switch is on. With
// KORVEL_SCREENSHOT_DIR set, each scene is kept at the window's default
// size and at its smallest.

#include <filesystem>
#include <string>

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/config/edits.h"
#include "core/config/memory_credential_store.h"
#include "core/config/profile.h"
#include "core/config/server.h"
#include "core/config/session_token.h"
#include "core/config/settings.h"
#include "core/package_plan/lock.h"
#include "support/scripted_telnet_server.h"
#include "support/server_thread.h"
#include "support/stand_in_package_seed.h"
#include "support/stand_in_service.h"
#include "support/temp_home.h"
#include "ui/app/application.h"
#include "ui/app/automations_messages.h"
#include "ui/app/fonts.h"
#include "ui/qt_app.h"
#include "ui/sessions/managed_session.h"
#include "ui/windows/automations_window/state.h"
#include "window_probes.h"
#include "xcb_steps.h"

namespace korvel::ui::app {
namespace {

using J = korvel::test::StandInJson;
using korvel::test::ScriptedTelnetServer;
using Step = ScriptedTelnetServer::Step;
using korvel::test::ServerThread;
namespace aw = automations_window;
namespace pp = package_plan;
using test::shot;
using test::shown;

using PackagesWindowAndSessionXcbTest = config::test::MemoryStoreHome;

constexpr const char* kTools = "korvel://ann/tools";
constexpr const char* kOutside = "korvel://ann/outside";

// Looks through the whole buffer of session 0, one line at a time, so a text broken over two lines
// is not found. Old lines stay and still match: a step that waits for something new must look for
// words not printed before, such as a version number.
bool session_shows(const Korvel& state, std::string_view text) {
  const auto* s = state.sessions.get(0);
  if (s == nullptr) return false;
  for (const auto& line : s->main_buffer->lines()) {
    if (line.line.text().find(text) != std::string_view::npos) return true;
  }
  return false;
}

// The texts of the shown part named `name`.
QString texts_of(QWidget* root, const char* name) {
  // Empty when no visible part has the name. A part that is itself a label gives its own text
  // first, then come the labels inside it, all joined with "|".
  QStringList out;
  for (auto* part : root->findChildren<QWidget*>(name)) {
    if (!part->isVisible()) continue;
    if (auto* l = qobject_cast<QLabel*>(part)) out << l->text();
    for (auto* l : part->findChildren<QLabel*>()) out << l->text();
  }
  return out.join("|");
}

// One release with a single module, index.js. The manifest is empty unless given, so 1.0.0 of
// tools asks for no permission.
korvel::test::SeedVersion release(std::string version, J manifest = J::object()) {
  korvel::test::SeedVersion v;
  v.version = std::move(version);
  v.manifest = std::move(manifest);
  v.modules = {{"index.js", "export const hello = () => 'hi';\n", true, std::nullopt}};
  return v;
}

// Takes the first Automations window and its model without a check, so it may be called only once
// a step has seen that window open.
const aw::State& model_of(const Korvel& state) { return *state.automations_windows.begin()->second.model; }

TEST_F(PackagesWindowAndSessionXcbTest, TheWindowSaysWhatTheSessionDidWithEachPackage) {
  korvel::test::qt_app();
  (void)register_embedded_fonts();
  apply_default_font();
  ASSERT_TRUE(test::on_x11()) << "this program runs under scripts/with_xvfb.sh";
  store().available = true;

  korvel::test::StandInService service;
  std::string token;
  std::string tools_id;
  // Two results are kept from the seeding: the token signs pat in, and the id of tools lets a
  // later step add a release to the same package.
  service.with_state([&](korvel::test::StandInState& s) {
    (void)korvel::test::stand_in_seed_account(s, "ann@example.org", "ann");
    token = korvel::test::stand_in_seed_account(s, "pat@example.org", "pat");
    tools_id = korvel::test::stand_in_seed_package(s, "ann", "tools", "Handy helpers", {release("1.0.0")});
    (void)korvel::test::stand_in_seed_package(s, "ann", "outside", "Reaches out",
                                              {release("1.0.0", J{{"entry", "../escape.js"}})});
  });
  // After its greeting the server just holds the connection until the client closes it, so the
  // session stays connected through all the steps.
  ServerThread server({Step::send("Welcome.\r\n"), Step::await_client_close()});
  config::Settings settings;
  settings.api_base_url = service.base_url();
  ASSERT_TRUE(config::save_settings(korvel_home(), settings));
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"127.0.0.1", server.port(), {}, false}));
  ASSERT_TRUE(config::create_profile(korvel_home(), "mud", "hero", {"", ""}));
  ASSERT_TRUE(config::store_session_token(korvel_home(), token));
  const auto dir = home() / "mud";
  // Both packages are installed and consented to in the same way, so the difference between them
  // comes from loading them. The recorded consent is empty: an update that asks for the network
  // goes beyond it and has to be held back, even though updates are set to automatic.
  for (const auto* spec : {kTools, kOutside}) {
    ASSERT_TRUE(pp::install_package(dir, spec, pp::UpdateAuto{}, true));
    ASSERT_TRUE(pp::record_consent(dir, spec, {}));
  }
  // pat's own notes lists pat's own dice; the lock names neither.
  for (const auto& [name, deps] : {std::pair{"notes", R"(["korvel://pat/dice"])"}, std::pair{"dice", "[]"}}) {
    korvel::test::write_text_file(dir / "packages" / name / "korvel.package.json",
                                  std::string(R"({"version": "0.1.0", "entry": "index.js", "dependencies": )") + deps + "}");
    korvel::test::write_text_file(dir / "packages" / name / "index.js", "export {};\n");
  }

  Application app(korvel_home());
  WindowId automations = 0;
  QWidget* win = nullptr;
  // The id is captured by reference: it is still 0 here and has its real value by the time a step
  // posts through this.
  const auto post = [&](aw::Message m) { app.post(automations_message(automations, std::move(m))); };
  // Both sizes of the window, the scene scrolled to its top.
  const auto shots = [&](const std::string& name) {
    // The window ends at the size it began with, so the checks and pictures of the next step do
    // not depend on the small one.
    win->resize(1100, 760);
    shot(win, name);
    win->resize(900, 560);
    shot(win, name + "-small");
    win->resize(1100, 760);
  };
  test::Steps steps(
      app,
      {
          {"signed in, the main window connects",
           [&](const Korvel& state) {
             if (state.main_windows.empty() || !state.account.snapshot()->signed_in) return false;
             QWidget* main = app.window_widget(state.main_windows.begin()->first);
             if (main == nullptr || !main->isVisible()) return false;
             app.post(message::Main{state.main_windows.begin()->first,
                                    korvel_window::ConnectEvent{connect::event::Connect{"mud", "hero"}}});
             return true;
           }},
          {"the session loads tools and refuses outside",
           [&](const Korvel& state) {
             // The count matters as much as the name: "1 package" means that outside was not
             // loaded along with tools.
             if (!session_shows(state, "Welcome.") || !session_shows(state, "Loaded 1 package: tools@1.0.0.")) {
               return false;
             }
             // Checked without waiting, so the refusal must already be printed when the line about
             // the loaded package appears.
             EXPECT_TRUE(session_shows(state, "lies outside the package"));
             // ann publishes an update that asks for the network.
             service.with_state([&](korvel::test::StandInState& s) {
               // Published only after 1.0.0 has been loaded, so that the session runs the old
               // release while the window learns of the new one.
               korvel::test::stand_in_seed_version(
                   s, tools_id, release("2.0.0", J{{"permissions", {{"net", {"api.example.org"}}}}}));
             });
             app.post(message::OpenAutomations{std::make_shared<const std::string>("mud"), 0});
             return true;
           }},
          {"the window opens on tools",
           [&](const Korvel& state) {
             if (state.automations_windows.empty()) return false;
             automations = state.automations_windows.begin()->first;
             win = app.window_widget(automations);
             // The window can be visible before it has read the packages; opening tools waits
             // until the model lists it.
             if (win == nullptr || !win->isVisible() || model_of(state).installed.find(kTools) == nullptr) return false;
             post(aw::message::OpenInstalledPackage{kTools});
             return true;
           }},
          {"it shows v1.0.0 loaded and the update held back",
           [&](const Korvel& state) {
             // The model has to be done with its work and know what the update adds; the button
             // for granting it is waited for separately, as the widgets follow the model.
             if (model_of(state).installed_busy || !model_of(state).update_delta) return false;
             if (shown(win, "update-grant") == nullptr) return false;
             EXPECT_TRUE(texts_of(win, "installed-loaded").contains("v1.0.0")) << texts_of(win, "installed-loaded").toStdString();
             EXPECT_TRUE(model_of(state).needs_consent.contains(kTools)) << "the sidebar marks it waiting";
             shots("session-01-update-held-back");
             // The button is looked up again after the pictures, which resized the window twice,
             // and pressed as the user would press it.
             shown<QPushButton>(win, "update-grant")->click();
             return true;
           }},
          {"granted, it shows v2.0.0 at once, and the session loads it",
           [&](const Korvel& state) {
             if (model_of(state).update_delta) return false;
             if (!texts_of(win, "installed-loaded").contains("v2.0.0")) return false;
             // The line about 1.0.0 is still in the buffer, so the version in the text is what
             // tells the second load from the first.
             if (!session_shows(state, "Loaded 1 package: tools@2.0.0.")) return false;
             EXPECT_FALSE(model_of(state).needs_consent.contains(kTools)) << "the sidebar no longer marks it waiting";
             shots("session-02-granted");
             post(aw::message::OpenInstalledPackage{kOutside});
             return true;
           }},
          {"outside is shown refused, with the session's reason",
           [&](const Korvel& state) {
             if (model_of(state).installed_busy || shown(win, "installed-refused") == nullptr) return false;
             // The window must give the session's own reason, in the words the session printed,
             // not just a mark that something went wrong.
             EXPECT_TRUE(texts_of(win, "installed-loaded").contains("Refused")) << texts_of(win, "installed-loaded").toStdString();
             EXPECT_TRUE(texts_of(win, "installed-refused").contains("lies outside the package"))
                 << texts_of(win, "installed-refused").toStdString();
             shots("session-03-refused");
             // Without a version after the @, this catches dice in any release. The notes package
             // lists it, but is not switched on itself.
             EXPECT_FALSE(session_shows(state, "dice@")) << "nothing runs dice";
             post(aw::message::OpenOwnedPackage{"dice"});
             return true;
           }},
          {"dice, listed by the idle notes, is off and its switch works",
           [&](const Korvel& state) {
             const auto& m = model_of(state);
             if (!m.own.package || m.own.package->name != "dice") return false;
             // Being listed by another local package is not enough to enable dice, and while it is
             // off the window shows no reason for it being on.
             EXPECT_FALSE(m.graph.effectively_enabled("korvel://pat/dice"));
             EXPECT_EQ(shown(win, "owned-enabled-reason"), nullptr);
             shots("session-04-local-off");
             // The message flips the switch instead of setting it, so it must be posted just once;
             // the step returns true right after it.
             post(aw::message::ToggleLocalEnabled{"dice"});
             return true;
           }},
          {"switched on, the session loads dice",
           [&](const Korvel& state) {
             // Waits for the session's own line about dice, so the switch is shown to reach the
             // running session and not only the window.
             if (!session_shows(state, "dice@0.1.0")) return false;
             EXPECT_TRUE(texts_of(win, "owned-enabled-reason").contains("Switched on for this server."))
                 << texts_of(win, "owned-enabled-reason").toStdString();
             shots("session-05-local-on");
             return true;
           }},
      });
  EXPECT_EQ(steps.run(), 0);
  EXPECT_EQ(steps.stalled_at(), "none");
}

}  // namespace
}  // namespace korvel::ui::app
