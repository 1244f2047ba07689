// The mouse wheel over the pick lists, spin boxes and sliders of the real
// Automations and Settings windows on the X server: turned over each one
// the user has not clicked into, it scrolls the page and changes nothing,
// neither the control nor any file of the home (the lock, the package
// settings, settings.json). Clicked into, a control takes the wheel, so the
// turns did reach it. The scenes: an installed package with versions to
// pin and settings of every kind, an own package's manifest editor, a new
// trigger, and the Settings window's preferences.

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/config/edits.h"
#include "core/config/memory_credential_store.h"
#include "core/config/server.h"
#include "core/config/session_token.h"
#include "core/config/settings.h"
#include "core/package_plan/lock.h"
#include "script/package/manifest.h"
#include "support/stand_in_package_seed.h"
#include "support/stand_in_service.h"
#include "support/temp_home.h"
#include "ui/app/application.h"
#include "ui/app/automations_messages.h"
#include "ui/app/fonts.h"
#include "ui/app/settings_messages.h"
#include "ui/qt_app.h"
#include "ui/windows/automations_window/state.h"
#include "ui/windows/settings_window/settings_window.h"
#include "window_probes.h"
#include "xcb_steps.h"

namespace korvel::ui::app {
namespace {

using J = korvel::test::StandInJson;
namespace aw = automations_window;
namespace pp = package_plan;
using test::shot;
using test::shown;

using WheelOverControlsXcbTest = config::test::MemoryStoreHome;

// Names the package by the account ann and the package tools seeded in the test. Install, consent,
// the open message and the lock lookup all use this one string, so a change here has to go with a
// change of the seed.
constexpr const char* kSpec = "korvel://ann/tools";

// Every file under the home with its checksum; the log is the program's
// own diary and not the user's data.
std::map<std::string, std::string> checksums(const std::filesystem::path& home) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // The error_code overloads end the walk on a failure instead of throwing; the map then holds
  // what was reached before it.
  for (auto it = std::filesystem::recursive_directory_iterator(home, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file() || it->path().filename() == "korvel.log") continue;
    QFile file(QString::fromStdString(it->path().string()));
    // A file that cannot be opened gets no entry. If it could be read in the earlier snapshot, the
    // caller's count of files shows the difference.
    if (!file.open(QIODevice::ReadOnly)) continue;
    out[std::filesystem::relative(it->path(), home).string()] =
        QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex().toStdString();
  }
  return out;
}

// A wheel turn over the middle of `w` as the window system delivers it:
// to the deepest widget there, spontaneous, so that Qt hands it on to the
// parents while they ignore it.
void wheel_over(QWidget* w, int delta) {
  const QPoint middle(w->width() / 2, w->height() / 2);
  // Over a spin box this is usually the line edit inside it, so the turn has to pass through the
  // child before the control sees it.
  QWidget* target = w->childAt(middle);
  // childAt() gives null where no child covers the middle, as on a plain slider; the control is
  // then the target itself.
  if (target == nullptr) target = w;
  const QPointF at = target->mapFrom(w, QPointF(middle));
  // The empty point is the pixel delta; the turn is carried by the angle delta alone, where 120 is
  // one notch and a negative value turns towards the user, which scrolls down.
  QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  // Despite its name this QtTest helper marks events of other kinds too; an event built by hand is
  // not spontaneous otherwise.
  QSpontaneKeyEvent::setSpontaneous(&wheel);
  (void)qApp->notify(target, &wheel);
}

// The controls whose value a wheel turn could change, as shown.
std::vector<QWidget*> wheel_controls(QWidget* root) {
  // Visible here is Qt's isVisible(): a control scrolled out of the viewport still counts, one on
  // a hidden page does not.
  std::vector<QWidget*> out;
  for (auto* c : root->findChildren<QComboBox*>()) {
    if (c->isVisible()) out.push_back(c);
  }
  for (auto* s : root->findChildren<QAbstractSpinBox*>()) {
    if (s->isVisible()) out.push_back(s);
  }
  for (auto* s : root->findChildren<QAbstractSlider*>()) {
    // A scroll bar is a QAbstractSlider as well, but it is meant to move when the page scrolls;
    // listed here, it would be reported as a changed control.
    if (s->isVisible() && qobject_cast<QScrollBar*>(s) == nullptr) out.push_back(s);
  }
  return out;
}

// The value as text, only for comparing and for the failure message. A pick list gives its index
// followed by its text, such as "1say", so a move between two entries with the same text still
// shows.
QString value_of(QWidget* w) {
  if (auto* c = qobject_cast<QComboBox*>(w)) return QString::number(c->currentIndex()) + c->currentText();
  if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) return s->text();
  if (auto* s = qobject_cast<QAbstractSlider*>(w)) return QString::number(s->value());
  return {};
}

// The vertical position of the nearest scroll area around the widget. Without one it is -1 both
// before and after the turns, which never counts as scrolling.
int scrolled(QWidget* w) {
  for (QWidget* p = w; p != nullptr; p = p->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(p)) return area->verticalScrollBar()->value();
  }
  return -1;
}

// The outcome for one scene. A control adds at most one entry to the changes, and one control that
// let the page move is enough for page_scrolled.
struct Turned {
  std::size_t controls = 0;
  std::vector<std::string> changed;  // "name: before -> after"
  bool page_scrolled = false;
};

// Turns the wheel both ways over every control in view, none focused.
Turned turn_over_every_control(QWidget* root) {
  Turned out;
  // A control that kept the focus from an earlier step would be entitled to take the wheel and
  // would be reported wrongly.
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  const auto controls = wheel_controls(root);
  out.controls = controls.size();
  for (QWidget* c : controls) {
    const QString before = value_of(c);
    const int page = scrolled(c);
    // Looked at after each turn: turns back and forth could end where they began.
    for (int delta : {-120, -120, 120, 120, 120, -120}) {
      wheel_over(c, delta);
      if (value_of(c) != before) {
        out.changed.push_back(c->objectName().toStdString() + ": " + before.toStdString() + " -> " +
                              value_of(c).toStdString());
        // The value is off its starting point now, so further turns would only report the same
        // control again.
        break;
      }
    }
    // The turns add up to zero, so a page in the middle of its range ends where it began. From the
    // top, with room for two steps, it goes 1, 2, 1, 0, stays at 0 and ends at 1: the stop at the
    // edge is what makes the scrolling visible here.
    if (scrolled(c) != page) out.page_scrolled = true;
  }
  return out;
}

// The seeded versions differ in nothing but the version string, so the settings shown do not
// depend on which of them is installed.
korvel::test::SeedVersion release(std::string version) {
  korvel::test::SeedVersion v;
  v.version = std::move(version);
  v.manifest = {{"params", J::array({{{"key", "mode"},
                                      {"type", "dropdown"},
                                      {"options", J::array({{{"value", "calm"}}, {{"value", "loud"}}, {{"value", "off"}}})}},
                                     {{"key", "limit"}, {"type", "number"}},
                                     {{"key", "verbose"}, {"type", "bool"}}})}};
  v.readme = std::string("# Tools\n\n") + std::string(40, '\n') + "The end.";
  v.modules = {{"index.js", "export const hello = () => 'hi';\n", true, std::nullopt}};
  return v;
}

// The name has to match the folder the test writes it to and the name a later step waits for; the
// entry is the index.js written beside it.
constexpr const char* kNotesManifest = R"({
  "name": "notes",
  "version": "0.1.0",
  "description": "Takes notes",
  "entry": "index.js",
  "params": [
    {"key": "channel", "type": "dropdown", "default": "ooc", "options": [{"value": "ooc"}, {"value": "say"}]},
    {"key": "depth", "type": "number", "default": 3}
  ]
})";

TEST_F(WheelOverControlsXcbTest, TheWheelScrollsPastEveryControlAndChangesNoFile) {
  // The application object has to exist before the fonts are set and before on_x11() asks for the
  // platform's name.
  korvel::test::qt_app();
  (void)register_embedded_fonts();
  apply_default_font();
  ASSERT_TRUE(test::on_x11()) << "this program runs under scripts/with_xvfb.sh";
  store().available = true;

  // Declared before the Application, so it is destroyed after it and keeps answering for as long
  // as the program runs.
  korvel::test::StandInService service;
  std::string token;
  service.with_state([&](korvel::test::StandInState& s) {
    (void)korvel::test::stand_in_seed_account(s, "ann@example.org", "ann");
    // Only this token is kept: the user signed in is pat, while the package tools belongs to ann.
    token = korvel::test::stand_in_seed_account(s, "pat@example.org", "pat");
    (void)korvel::test::stand_in_seed_package(s, "ann", "tools", "Handy helpers", {release("1.0.0"), release("1.1.0")});
  });
  config::Settings settings;
  // Saved before the install and the start of the program, since neither call is handed the
  // service's address.
  settings.api_base_url = service.base_url();
  ASSERT_TRUE(config::save_settings(korvel_home(), settings));
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"127.0.0.1", 1, {}, false}));
  ASSERT_TRUE(config::store_session_token(korvel_home(), token));
  const auto server = home() / "mud";
  // UpdateAuto is the mode the lock is checked for after the first scene; a turn that reached the
  // pin list could replace it with a pinned version.
  ASSERT_TRUE(pp::install_package(server, kSpec, pp::UpdateAuto{}, true));
  ASSERT_TRUE(pp::record_consent(server, kSpec, {}));
  std::filesystem::create_directories(server / "packages" / "notes");
  korvel::test::write_text_file(server / "packages" / "notes" / std::string(script::package::kManifestFileName),
                                kNotesManifest);
  korvel::test::write_text_file(server / "packages" / "notes" / "index.js", "export {};\n");

  // Started only once the home is complete: settings, server, token, lock and both packages.
  Application app(korvel_home());
  WindowId automations = 0;
  WindowId settings_id = 0;
  // The steps capture these variables by reference and fill them in as they run. `win` is the
  // Automations window first and the Settings window later, and the turns go to whichever it is at
  // that moment.
  QWidget* win = nullptr;
  std::map<std::string, std::string> files;
  std::size_t turned = 0;
  bool any_scrolled = false;
  const auto post = [&](aw::Message m) { app.post(automations_message(automations, std::move(m))); };
  // Takes the first Automations window without a check, so it may be called only after a step has
  // seen that there is one.
  const auto model_of = [&](const Korvel& state) -> const aw::State& {
    return *state.automations_windows.begin()->second.model;
  };
  // The files as they stand, the turns, then the files again on a later
  // turn of the loop, once whatever the turns sent was handled.
  const auto turn_steps = [&](std::vector<test::Steps::Step>& steps, const std::string& scene, std::size_t at_least) {
    steps.push_back({scene + ": the wheel over every control", [&, scene, at_least](const Korvel&) {
                       // Taken right before the turns, so that what the program wrote while
                       // opening the scene is not blamed on the wheel.
                       files = checksums(home());
                       const Turned t = turn_over_every_control(win);
                       // Without a minimum, a scene that shows no controls at all would pass.
                       EXPECT_GE(t.controls, at_least) << scene;
                       for (const auto& c : t.changed) ADD_FAILURE() << scene << ": the wheel changed " << c;
                       turned += t.controls;
                       any_scrolled = any_scrolled || t.page_scrolled;
                       return true;
                     }});
    steps.push_back({scene + ": nothing written", [&, scene, n = 0](const Korvel&) mutable {
                       // The runner tries this step in the same pass as the turns. Four tries give
                       // control back to the event loop, and the fifth compares. The counter lives
                       // in the step itself, so each scene starts from 0.
                       if (++n < 5) return false;
                       const auto now = checksums(home());
                       for (const auto& [path, sum] : now) {
                         const auto was = files.find(path);
                         EXPECT_TRUE(was != files.end() && was->second == sum) << scene << ": " << path << " was written";
                       }
                       // The loop above finds files that are new or differ; a file that was
                       // deleted shows only in the count.
                       EXPECT_EQ(now.size(), files.size()) << scene << ": files came or went";
                       return true;
                     }});
  };

  std::vector<test::Steps::Step> steps{
      {"the Automations window opens",
       [&](const Korvel& state) {
         // Signing in with the stored token takes a while after the start, so the step waits for
         // the account as well as for the window.
         if (state.main_windows.empty() || !state.account.snapshot()->signed_in) return false;
         app.post(message::OpenAutomations{std::make_shared<const std::string>("mud"), 0});
         return true;
       }},
      {"it is mapped; the installed package opens",
       [&](const Korvel& state) {
         if (state.automations_windows.empty()) return false;
         automations = state.automations_windows.begin()->first;
         win = app.window_widget(automations);
         // The state can know the window before its widget is visible, and the package can be
         // opened only once the list of installed ones holds it.
         if (win == nullptr || !win->isVisible() || model_of(state).installed.find(kSpec) == nullptr) return false;
         win->resize(900, 560);  // the smallest: the scene scrolls
         post(aw::message::OpenInstalledPackage{kSpec});
         return true;
       }},
      {"its versions and settings are in",
       [&](const Korvel& state) {
         const auto& m = model_of(state);
         // Two is the number of releases seeded; the turns must not start while the versions or
         // the settings are still loading.
         if (m.installed_busy || m.installed_versions.size() != 2 || !m.param_config) return false;
         return shown(win, "update-pin") != nullptr;
       }},
  };
  turn_steps(steps, "installed package", 2);
  // The checksums show that the lock's bytes are the same; this reads what they mean. The next
  // package is opened only after that, outside the span between the two snapshots.
  steps.push_back({"the lock still tracks the latest", [&](const Korvel&) {
                     const auto lock = pp::load_lock(server);
                     EXPECT_TRUE(lock && lock->find(kSpec) &&
                                 std::holds_alternative<pp::UpdateAuto>(lock->find(kSpec)->mode));
                     shot(win, "wheel-01-installed-small");
                     post(aw::message::OpenOwnedPackage{"notes"});
                     return true;
                   }});
  steps.push_back({"the own package opens; its manifest is edited", [&](const Korvel& state) {
                     const auto& m = model_of(state);
                     if (!m.own.package || m.own.package->name != "notes") return false;
                     post(aw::message::BeginManifestEdit{});
                     return true;
                   }});
  steps.push_back({"the manifest editor shows the settings' kinds", [&](const Korvel& state) {
                     // The model switches to editing first and the widgets follow, so both are
                     // awaited; three is also the minimum the turns then expect.
                     return model_of(state).manifest_editing && wheel_controls(win).size() >= 3;
                   }});
  turn_steps(steps, "manifest editor", 3);
  steps.push_back({"a new trigger", [&](const Korvel&) {
                     shot(win, "wheel-02-manifest-small");
                     post(aw::message::RevertManifest{});
                     post(aw::message::NewTrigger{});
                     return true;
                   }});
  steps.push_back({"its pattern row and folder pick are shown", [&](const Korvel&) {
                     return shown(win, "automations-folder") != nullptr;
                   }});
  turn_steps(steps, "new trigger", 2);
  steps.push_back({"the Settings window opens", [&](const Korvel&) {
                     app.post(message::OpenSettings{});
                     return true;
                   }});
  steps.push_back({"it is mapped; the preferences tab", [&](const Korvel& state) {
                     if (state.settings_windows.empty()) return false;
                     settings_id = state.settings_windows.begin()->first;
                     // From here on the turns and the pictures are of the Settings window.
                     win = app.window_widget(settings_id);
                     if (win == nullptr || !win->isVisible()) return false;
                     app.post(settings_message(settings_id, settings_window::TabSelected{settings_window::SettingsTab::Preferences}));
                     return true;
                   }});
  steps.push_back({"its pick lists and sliders are shown", [&](const Korvel&) {
                     return wheel_controls(win).size() >= 5;
                   }});
  turn_steps(steps, "preferences", 5);
  steps.push_back({"clicked into, a pick list takes the wheel", [&](const Korvel&) {
                     shot(win, "wheel-03-preferences");
                     QComboBox* pick = nullptr;
                     for (auto* c : win->findChildren<QComboBox*>()) {
                       // The last match is taken. A list with a single entry could not show that
                       // the wheel arrived, having no other index to go to.
                       if (c->isVisible() && c->isEnabled() && c->count() > 1) pick = c;
                     }
                     if (pick == nullptr) return false;
                     win->activateWindow();
                     QApplication::setActiveWindow(win);
                     pick->setFocus(Qt::MouseFocusReason);
                     // A widget has the focus only in an active window, and the X server may
                     // activate it later; until then the step is tried again.
                     if (!pick->hasFocus()) return false;
                     const int before = pick->currentIndex();
                     // Turns towards an entry that exists: in a list of three, index 0 goes down
                     // to 1, while index 2 has nothing below it and goes up to 1.
                     wheel_over(pick, before + 1 < pick->count() ? -120 : 120);
                     EXPECT_NE(pick->currentIndex(), before) << "the turns reach a control that has the focus";
                     return true;
                   }});
  test::Steps run(app, std::move(steps));
  EXPECT_EQ(run.run(), 0);
  // Names the step that was still waiting when the time ran out, which the exit status alone does
  // not tell.
  EXPECT_EQ(run.stalled_at(), "none");
  // The scenes' minimums add up to 2 + 3 + 2 + 5 = 12, so at least one scene has to show more than
  // its minimum.
  EXPECT_GT(turned, 12U);
  EXPECT_TRUE(any_scrolled) << "a turn the controls left alone scrolled the page";
}

}  // namespace
}  // namespace korvel::ui::app
