// An install in the real Automations window on the X server, against a
// registry on loopback: the consent prompt with its network and interop
// lines takes the scene's place, "Install & enable" writes the lock, the
// parameter prompt asks for the required values and "Save" ends the
// install with its toast. With KORVEL_SCREENSHOT_DIR set, the prompts are
// kept as PNGs there at the window's default and smallest size.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "core/config/memory_credential_store.h"
#include "core/config/edits.h"
#include "core/config/server.h"
#include "core/config/settings.h"
#include "core/package_plan/lock.h"
#include "core/package_plan/param_values.h"
#include "support/fake_registry.h"
#include "support/temp_home.h"
#include "ui/app/application.h"
#include "ui/app/automations_messages.h"
#include "ui/app/fonts.h"
#include "ui/qt_app.h"
#include "ui/windows/automations_window/state.h"
#include "window_probes.h"
#include "xcb_steps.h"

namespace korvel::ui::app {
namespace {

using OJson = nlohmann::ordered_json;
namespace aw = automations_window;
using test::shot;
using test::shown;

using AutomationsInstallXcbTest = config::test::MemoryStoreHome;

// The text must match a label in full. A label inside a hidden parent is not visible either, so
// text on a scene that is not showing does not count.
bool shows_text(QWidget* root, const QString& text) {
  for (auto* l : root->findChildren<QLabel*>()) {
    if (l->isVisible() && l->text() == text) return true;
  }
  return false;
}

// Takes the first Automations window without checking that one exists, so it may be called only
// after a step has seen `automations_windows` non-empty. Dereferencing `begin()` of an empty map
// is undefined.
const aw::State& model_of(const Korvel& state) { return *state.automations_windows.begin()->second.model; }

TEST_F(AutomationsInstallXcbTest, APackageIsInstalledThroughItsConsentAndParameterPrompts) {
  // Qt needs its application object before fonts are registered or widgets are made, so this comes
  // first.
  korvel::test::qt_app();
  (void)register_embedded_fonts();
  apply_default_font();
  ASSERT_TRUE(test::on_x11()) << "this program runs under scripts/with_xvfb.sh";
  // Set before the Application is built, so the whole install runs with the credential store
  // unavailable.
  store().available = false;

  korvel::test::FakeRegistry registry;
  korvel::test::FakeVersion v;
  v.version = "2.0.0";
  v.modules = {{"index.js", "export {};\n", true, std::nullopt, std::nullopt}};
  // A braced list whose items are all pairs starting with a string becomes an object, and other
  // lists become arrays. So `permissions` reads as {"net": ["api.example.org"], "korvel":
  // {"interop": ["read"]}}, and each of the two permissions should give the consent prompt a line.
  v.manifest = OJson{{"version", "2.0.0"},
                     {"permissions", {{"net", {"api.example.org"}}, {"korvel", {{"interop", {"read"}}}}}},
                     {"params", OJson::array({{{"key", "token"}, {"type", "string"}, {"secret", true}, {"required", true}},
                                              {{"key", "limit"}, {"type", "number"}, {"required", true}}})}};
  registry.add_package("pat", "pack", {v});

  // The settings and the server go to disk before the Application is built on the same home. The
  // server name "mud" is also the folder the lock is read from later.
  config::Settings settings;
  settings.api_base_url = registry.base_url();
  ASSERT_TRUE(config::save_settings(korvel_home(), settings));
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"127.0.0.1", 1, {}, false}));

  Application app(korvel_home());
  // Filled in by the second step and read by the later ones. The steps capture them by reference,
  // so they are declared ahead of `steps` and outlive it.
  WindowId automations = 0;
  QWidget* aw_window = nullptr;
  test::Steps steps(
      app,
      {
          {"the Automations window opens",
           [&](const Korvel& state) {
             if (state.main_windows.empty()) return false;
             app.post(message::OpenAutomations{std::make_shared<const std::string>("mud"), 0});
             return true;
           }},
          {"it is mapped; an install starts",
           [&](const Korvel& state) {
             // A step returns false while what it needs is not there yet, and true once it has
             // acted. The id has to be kept here because messages for this window are wrapped with
             // it.
             if (state.automations_windows.empty()) return false;
             automations = state.automations_windows.begin()->first;
             aw_window = app.window_widget(automations);
             if (aw_window == nullptr || !aw_window->isVisible()) return false;
             app.post(automations_message(automations, aw::message::BeginInstall{"pat", "pack"}));
             return true;
           }},
          {"the consent prompt takes the scene's place",
           [&](const Korvel& state) {
             // The model can hold the consent before the widget is on screen, so both are awaited.
             // The expectations come after this guard, so that they do not fail merely for running
             // early.
             if (!model_of(state).install.consent || !shown(aw_window, "install-consent")) return false;
             EXPECT_TRUE(shows_text(aw_window, "api.example.org"));
             EXPECT_TRUE(shows_text(aw_window, "Listen for events or read shared state"));
             shot(aw_window, "install-01-consent");
             aw_window->resize(900, 560);
             return true;
           }},
          {"the consent prompt at the smallest size",
           [&](const Korvel&) {
             // The resize was made in the step before, which lets the layout settle before the
             // picture. A minimum width above 900 would keep this step from passing.
             if (aw_window->width() != 900) return false;
             shot(aw_window, "install-02-consent-small");
             aw_window->resize(1024, 768);
             return true;
           }},
          {"Install & enable",
           [&](const Korvel&) {
             if (aw_window->width() != 1024) return false;
             auto* grant = shown<QPushButton>(aw_window, "consentInstallEnable");
             if (grant == nullptr) return false;
             grant->click();
             return true;
           }},
          {"the parameter prompt asks for the required values",
           [&](const Korvel& state) {
             if (!model_of(state).install.prompt || !shown(aw_window, "install-param-prompt")) return false;
             // The lock is already written while the parameters are still being asked for, with
             // the one package in it enabled.
             const auto lock = package_plan::load_lock(home() / "mud");
             EXPECT_TRUE(lock && lock->packages.size() == 1 && lock->packages[0].enabled);
             // The fields are taken by position, in the order of the manifest: the first is
             // `token`, the second `limit`. Swapping the two in the manifest would type the secret
             // into the number field.
             auto inputs = shown(aw_window, "install-param-prompt")->findChildren<QLineEdit*>();
             if (inputs.size() < 2) return false;
             inputs[0]->setFocus();
             QTest::keyClicks(inputs[0], "s3cret");
             inputs[1]->setFocus();
             QTest::keyClicks(inputs[1], "12");
             shot(aw_window, "install-03-param-prompt");
             aw_window->resize(900, 560);
             return true;
           }},
          {"the parameter prompt at the smallest size",
           [&](const Korvel&) {
             if (aw_window->width() != 900) return false;
             shot(aw_window, "install-04-param-prompt-small");
             // The button is found by its label. The loop ends right after the click, since saving
             // may take the prompt and the other buttons in the list away.
             for (auto* b : shown(aw_window, "install-param-prompt")->findChildren<QPushButton*>()) {
               if (b->isVisible() && b->text() == "Save") {
                 b->click();
                 return true;
               }
             }
             return false;
           }},
          {"the install ends with its toast",
           [&](const Korvel& state) {
             const auto& model = model_of(state);
             if (model.install.prompt || !model.toast) return false;
             // `rfind` with position 0 tests for a prefix, so the toast may say more after this
             // sentence.
             EXPECT_EQ(model.toast->rfind("Installed and enabled pack.", 0), 0u) << *model.toast;
             if (model.installed.packages.size() != 1) return false;
             // The field held the text "12", but the stored value has to be the number 12; a JSON
             // string "12" would not compare equal.
             EXPECT_EQ(package_plan::get_param_value(korvel_home(), "mud", "korvel://pat/pack", "limit"), Json(12))
                 << "what was typed is what was stored";
             shot(aw_window, "install-05-done-small");
             return true;
           }},
      });
  // An EXPECT rather than an ASSERT, so that after a failed run the next line still reports the
  // name of the step that stalled.
  EXPECT_EQ(steps.run(), 0);
  EXPECT_EQ(steps.stalled_at(), "none");
}

}  // namespace
}  // namespace korvel::ui::app
