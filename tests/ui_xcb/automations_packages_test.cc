// The package scenes in the real Automations window on the X server,
// against the stand-in registry and a signed-in account: a search shows
// cards with their stars, a card opens the detail with its README and
// comments, "Install" goes through the consent prompt, and the installed
// scene shows the sandbox and what the package may do; it is switched off
// and on, rated, pinned and set back to track the latest, whose version asks
// for more and is held back until granted; then it is uninstalled, and its
// lock entry, parameter values and secret are gone. With
// KORVEL_SCREENSHOT_DIR set, each scene is kept as PNGs there at the
// window's default size and at its smallest.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "cloud/registry/comment_view.h"
#include "cloud/registry/package_search_result.h"
#include "core/config/edits.h"
#include "core/config/memory_credential_store.h"
#include "core/config/server.h"
#include "core/config/session_token.h"
#include "core/config/settings.h"
#include "core/package_plan/lock.h"
#include "core/package_plan/param_values.h"
#include "support/stand_in_package_seed.h"
#include "support/stand_in_service.h"
#include "support/temp_home.h"
#include "ui/app/application.h"
#include "ui/app/automations_messages.h"
#include "ui/app/fonts.h"
#include "ui/qt_app.h"
#include "ui/windows/automations_window/records.h"
#include "ui/windows/automations_window/state.h"
#include "window_probes.h"
#include "xcb_steps.h"

namespace korvel::ui::app {
namespace {

using J = korvel::test::StandInJson;
namespace aw = automations_window;
namespace pp = package_plan;
using test::shot;
using test::shown;

using AutomationsPackagesXcbTest = config::test::MemoryStoreHome;

// Has to agree with the owner and name seeded in the service below. The parameter value and the
// secret are stored under it and looked up under it again after the uninstall.
constexpr const char* kSpec = "korvel://pat/tools";

// Scrolls the scene until the part is in view, for its picture.
void scroll_to(QWidget* part) {
  // Runs the layouts still waiting in the queue for all widgets. Without this, a part that was
  // just shown or resized would be scrolled to by its old position.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  // Climbs from the part to the nearest scroll area and stops there, so an outer area around it is
  // not moved. A null part, or one outside any scroll area, leaves everything as it is.
  for (QWidget* p = part; p != nullptr; p = p->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(p)) {
      area->ensureWidgetVisible(part, 0, 0);
      return;
    }
  }
}

// A partial match is enough here, because the scenes put several facts on one line: "4.0 (1)" is
// found inside a longer label. Labels that are hidden, or whose parent is, do not count.
bool shows_text(QWidget* root, const QString& text) {
  for (auto* l : root->findChildren<QLabel*>()) {
    if (l->isVisible() && l->text().contains(text)) return true;
  }
  return false;
}

// Needs an open Automations window, as `begin()` is dereferenced unchecked. Steps call it afresh
// with the state they are given instead of keeping the reference from one step to the next.
const aw::State& model_of(const Korvel& state) { return *state.automations_windows.begin()->second.model; }

// Releases made here differ only in version and hosts, so going from 1.0.0 to 2.0.0 changes
// nothing about permissions but the added host. An empty host list gives "net": [], a package that
// asks for no network.
korvel::test::SeedVersion release(std::string version, std::vector<std::string> hosts) {
  korvel::test::SeedVersion v;
  v.version = std::move(version);
  // Neither parameter is marked as required, which is why the install below is expected to end
  // without a parameter prompt.
  v.manifest = {{"permissions", {{"net", hosts}}},
                {"params", J::array({{{"key", "token"}, {"type", "string"}, {"secret", true}},
                                     {{"key", "limit"}, {"type", "number"}}})}};
  v.readme = "# Tools\n\nHandy helpers for **every** server. See [the guide](https://example.org/guide).";
  // Only lib/util.js carries the invisible character, inside its comment. The source tab steps
  // select that file and wait for the warning about it.
  v.modules = {{"index.js", "export const hello = () => 'hi';\n", true, std::nullopt},
               {"lib/util.js", "// note: \xE2\x80\xAE hidden\nexport const x = 1;\n", false, std::nullopt}};
  return v;
}

TEST_F(AutomationsPackagesXcbTest, APackageIsFoundInstalledManagedAndUninstalled) {
  korvel::test::qt_app();
  (void)register_embedded_fonts();
  apply_default_font();
  ASSERT_TRUE(test::on_x11()) << "this program runs under scripts/with_xvfb.sh";
  // The session token and the secret parameter are both stored and expected back in this test, so
  // the credential store has to be available from the start.
  store().available = true;

  korvel::test::StandInService service;
  std::string token;
  std::string package_id;
  // The account's token and the package's id are carried out of the callback: the token signs the
  // Application in, and the id is needed later to publish 2.0.0 of the same package. The second
  // package, "colors", is there to be left out by the search.
  service.with_state([&](korvel::test::StandInState& s) {
    token = korvel::test::stand_in_seed_account(s, "pat@example.org", "pat");
    package_id = korvel::test::stand_in_seed_package(s, "pat", "tools", "Handy helpers", {release("1.0.0", {"api.example.org"})});
    (void)korvel::test::stand_in_seed_package(s, "pat", "colors", "Colour themes for the terminal", {release("0.3.0", {})});
  });
  // All of this has to be on disk or in the store before the Application is built. The first step
  // then waits until the account counts as signed in, so a token that was not taken up would stall
  // the run there.
  config::Settings settings;
  settings.api_base_url = service.base_url();
  ASSERT_TRUE(config::save_settings(korvel_home(), settings));
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"127.0.0.1", 1, {}, false}));
  ASSERT_TRUE(config::store_session_token(korvel_home(), token));

  Application app(korvel_home());
  WindowId automations = 0;
  QWidget* win = nullptr;
  // Reads `automations` at the time of the call, not when the lambda is made. It is 0 until the
  // second step sets it, so nothing may be posted through here before that.
  const auto post = [&](aw::Message m) { app.post(automations_message(automations, std::move(m))); };
  // Returns false for a button that is missing, hidden or disabled, so a step can return the
  // result as its own and wait for the button. The enabled check matters because Qt ignores
  // `click()` on a disabled button, and the step would otherwise pass without having done
  // anything.
  const auto click = [&](const char* name) {
    auto* b = shown<QPushButton>(win, name);
    if (b == nullptr || !b->isEnabled()) return false;
    b->click();
    return true;
  };
  // Kept in a vector so that `shots` can add its steps between the others; the order of the
  // `push_back` calls below is the order of the run.
  std::vector<test::Steps::Step> steps{
      {"the Automations window opens",
       [&](const Korvel& state) {
         if (state.main_windows.empty() || !state.account.snapshot()->signed_in) return false;
         app.post(message::OpenAutomations{std::make_shared<const std::string>("mud"), 0});
         return true;
       }},
      {"it is mapped; Discover opens",
       [&](const Korvel& state) {
         if (state.automations_windows.empty()) return false;
         automations = state.automations_windows.begin()->first;
         win = app.window_widget(automations);
         if (win == nullptr || !win->isVisible()) return false;
         post(aw::message::OpenDiscover{});
         return true;
       }},
      {"a search for tools",
       [&](const Korvel& state) {
         auto* query = shown<QLineEdit>(win, "discover-query");
         // Typing waits until Discover is idle, so that the search does not overlap a load already
         // under way. "tool" is only part of the name "tools", and occurs in neither the name nor
         // the description of "colors".
         if (query == nullptr || model_of(state).discover_busy) return false;
         query->setFocus();
         QTest::keyClicks(query, "tool");
         QTest::keyClick(query, Qt::Key_Return);
         return true;
       }},
  };
  // `part`, when named, is scrolled into view for both pictures.
  const auto shots = [&](std::string name, const char* part = nullptr) {
    // `name` and `part` are copied because the step runs long after `shots` has returned; a
    // reference to them would dangle. `win` is captured by reference on purpose, as it is still
    // null while the steps are being put together.
    steps.push_back({name + " at the default size", [&, name, part](const Korvel&) {
                       if (part) scroll_to(shown(win, part));
                       shot(win, "packages-" + name);
                       win->resize(900, 560);
                       return true;
                     }});
    steps.push_back({name + " at the smallest size", [&, name, part](const Korvel&) {
                       if (win->width() != 900) return false;
                       // Scrolled again because the narrower window lays the scene out anew and
                       // the part may have moved out of view.
                       if (part) scroll_to(shown(win, part));
                       shot(win, "packages-" + name + "-small");
                       win->resize(1024, 768);
                       return true;
                     }});
    // Holds back the next step until the window is wide again, so that it does not act on the
    // small layout.
    steps.push_back({name + " back at the default size", [&](const Korvel&) { return win->width() == 1024; }});
  };
  steps.push_back({"the result card shows its stars", [&](const Korvel& state) {
                     const auto& m = model_of(state);
                     // Exactly one result is awaited: "tools" matches and "colors" does not. If
                     // the search let both through, the run would stall here.
                     if (m.discover_busy || !m.discover_results || m.discover_results->size() != 1) return false;
                     if (shown(win, "result-card") == nullptr) return false;
                     // Ends at the last separator, so whatever follows it on the line is left
                     // unchecked.
                     EXPECT_TRUE(shows_text(win, "pat · v1.0.0 · 0 installs · "));
                     EXPECT_TRUE(shows_text(win, "unrated"));
                     return true;
                   }});
  shots("01-results");
  steps.push_back({"View opens the detail", [&](const Korvel&) { return click("result-view"); }});
  steps.push_back({"the detail shows its README; a comment is posted", [&](const Korvel& state) {
                     const auto& m = model_of(state);
                     // The detail, its comments and the README widget are awaited together.
                     // Without the comments, the check for "No comments yet." could run before it
                     // is known whether there are any.
                     if (!m.discover_detail || !m.discover_comments || shown(win, "readme") == nullptr) return false;
                     EXPECT_TRUE(shows_text(win, "No comments yet."));
                     auto* draft = shown<QLineEdit>(win, "discover-comment");
                     if (draft == nullptr) return false;
                     draft->setFocus();
                     QTest::keyClicks(draft, "Works well on my server.");
                     QTest::keyClick(draft, Qt::Key_Return);
                     return true;
                   }});
  steps.push_back({"the comment is listed; the package is rated", [&](const Korvel& state) {
                     const auto& m = model_of(state);
                     // The comment has to be both in the model and on screen before the star is
                     // clicked.
                     if (!m.discover_comments || m.discover_comments->empty()) return false;
                     if (!shows_text(win, "Works well on my server.")) return false;
                     return click("rate-star-4");
                   }});
  steps.push_back({"the rating shows", [&](const Korvel& state) {
                     const auto& m = model_of(state);
                     // One vote of four stars gives an average of 4.0 from 1 rating, shown as "4.0
                     // (1)".
                     return m.discover_detail && m.discover_detail->rating_count == 1 && shows_text(win, "4.0 (1)");
                   }});
  shots("02-detail");
  steps.push_back({"Install", [&](const Korvel&) { return click("discover-install"); }});
  steps.push_back({"the consent prompt names the host; Install & enable", [&](const Korvel& state) {
                     if (!model_of(state).install.consent || !shown(win, "install-consent")) return false;
                     EXPECT_TRUE(shows_text(win, "api.example.org"));
                     // Taken before the click, since granting takes the prompt away.
                     shot(win, "packages-03-consent");
                     return click("consentInstallEnable");
                   }});
  steps.push_back({"the install ends; the settings are given; the package opens", [&](const Korvel& state) {
                     const auto& m = model_of(state);
                     // The install counts as done when no prompt is left and the package is in the
                     // installed list. The list alone would not tell whether a parameter prompt
                     // was still open.
                     if (m.install.consent || m.install.prompt || m.installed.find(kSpec) == nullptr) return false;
                     // The install asked for no values, so the test stores them itself. The last
                     // step looks for these same two keys, and its checks would prove nothing if
                     // they had not been set here.
                     EXPECT_TRUE(pp::set_param_value(korvel_home(), "mud", kSpec, "limit", Json(5)));
                     EXPECT_TRUE(pp::store_secret_param(korvel_home(), "mud", kSpec, "token", "s3cret"));
                     post(aw::message::OpenInstalledPackage{kSpec});
                     return true;
                   }});
  steps.push_back({"the installed scene shows its sandbox and permissions", [&](const Korvel& state) {
                     const auto& m = model_of(state);
                     if (!m.open_resolution || m.installed_busy || shown(win, "runs-in-sandbox") == nullptr) return false;
                     EXPECT_TRUE(shows_text(win, "Runs in sandbox"));
                     EXPECT_TRUE(shows_text(win, "api.example.org"));
                     return true;
                   }});
  shots("04-installed");
  steps.push_back({"the source tab shows a file with a hidden character", [&](const Korvel&) {
                     if (!click("tab-source")) return false;
                     // The file is selected by a message rather than a click. It is posted only
                     // after the tab's button was found and clicked, so a retry does not send it
                     // early.
                     post(aw::message::SelectInstalledFile{"lib/util.js"});
                     return true;
                   }});
  steps.push_back({"the warning and the spelled-out character", [&](const Korvel&) {
                     if (shown(win, "hidden-chars-warning") == nullptr || shown(win, "source-code") == nullptr) return false;
                     scroll_to(shown(win, "installed-files"));
                     return true;
                   }});
  shots("05-source", "installed-files");
  steps.push_back({"switched off", [&](const Korvel&) {
                     auto* pill = shown(win, "installed-switch");
                     if (pill == nullptr) return false;
                     // A mouse event in the middle of the widget, since the switch is looked up as
                     // a plain widget and has no `click()` to call.
                     QTest::mouseClick(pill, Qt::LeftButton);
                     return true;
                   }});
  steps.push_back({"the lock has it off; switched on again", [&](const Korvel& state) {
                     // Read from disk at each attempt, so the step passes only when the change has
                     // reached the lock and not just the window. The empty check guards the access
                     // to the first package.
                     const auto lock = pp::load_lock(home() / "mud");
                     if (!lock || lock->packages.empty() || lock->packages[0].enabled) return false;
                     EXPECT_EQ(model_of(state).toast, "Disabled tools.");
                     shot(win, "packages-06-disabled");
                     QTest::mouseClick(shown(win, "installed-switch"), Qt::LeftButton);
                     return true;
                   }});
  steps.push_back({"on again; rated from the scene", [&](const Korvel& state) {
                     const auto lock = pp::load_lock(home() / "mud");
                     if (!lock || lock->packages.empty() || !lock->packages[0].enabled) return false;
                     EXPECT_EQ(model_of(state).toast, "Enabled tools.");
                     // The same account rated the package 4 before. The next step waits for an
                     // average of exactly 5.0, so the new vote has to replace the old one; counted
                     // as a second vote it would give 4.5 and the run would stall.
                     return click("rate-star-5");
                   }});
  steps.push_back({"the new average; a newer version asking for more is published; pinned to 1.0.0",
                   [&](const Korvel& state) {
                     const auto& m = model_of(state);
                     if (!m.open_detail || m.open_detail->avg_rating != 5.0) return false;
                     // Published while the window is open and before the pin is posted, so the
                     // version list that the next step waits for should hold both 1.0.0 and 2.0.0.
                     service.with_state([&](korvel::test::StandInState& s) {
                       korvel::test::stand_in_seed_version(s, package_id, release("2.0.0", {"api.example.org", "cdn.example.org"}));
                     });
                     post(aw::message::SetInstalledUpdateMode{
                         std::make_shared<const aw::records::UpdateModeChoice>(aw::records::UpdateModeChoice{"1.0.0"})});
                     return true;
                   }});
  steps.push_back({"pinned; back to auto", [&](const Korvel& state) {
                     const auto& m = model_of(state);
                     // Two versions show that the new release has been seen, and the pinned mode
                     // shows that the choice was applied. Only then is it set back to auto, which
                     // makes 2.0.0 the version to move to.
                     if (m.installed_busy || m.installed_versions.size() != 2 || !m.open_installed ||
                         !std::holds_alternative<pp::UpdatePinned>(m.open_installed->mode)) {
                       return false;
                     }
                     auto* automatic = shown<QRadioButton>(win, "update-auto");
                     if (automatic == nullptr) return false;
                     shot(win, "packages-07-pinned");
                     automatic->click();
                     return true;
                   }});
  steps.push_back({"the newer version is held back", [&](const Korvel& state) {
                     const auto& m = model_of(state);
                     // `update_delta` holds what the newer version asks for beyond the consent
                     // given so far, here cdn.example.org. It is awaited together with the card
                     // that shows it.
                     if (m.installed_busy || !m.update_delta || shown(win, "update-card") == nullptr) return false;
                     EXPECT_TRUE(shows_text(win, "Update blocked — tools needs more permissions"));
                     EXPECT_TRUE(shows_text(win, "cdn.example.org"));
                     // The consent in the lock still has one host, api.example.org. After "Grant &
                     // update" the same list has to have two.
                     const auto lock = pp::load_lock(home() / "mud");
                     EXPECT_TRUE(lock && lock->packages[0].consented_permissions &&
                                 lock->packages[0].consented_permissions->net.size() == 1)
                         << "nothing more is granted until the user says so";
                     return true;
                   }});
  shots("08-update-held");
  steps.push_back({"Grant & update", [&](const Korvel&) { return click("update-grant"); }});
  steps.push_back({"granted; uninstall asked", [&](const Korvel& state) {
                     const auto& m = model_of(state);
                     // The delta going away marks the end of the update, so the lock is read only
                     // after that. Read earlier, it could still show the single host.
                     if (m.update_delta) return false;
                     const auto lock = pp::load_lock(home() / "mud");
                     EXPECT_TRUE(lock && lock->packages[0].consented_permissions &&
                                 lock->packages[0].consented_permissions->net.size() == 2);
                     return click("uninstall-ask");
                   }});
  steps.push_back({"the confirmation, once its plan is in", [&](const Korvel& state) {
                     // Waits for the plan and for an enabled button but does not press it, so that
                     // the confirmation can be pictured at both sizes first.
                     if (!model_of(state).uninstall_plan_ready) return false;
                     auto* confirm = shown<QPushButton>(win, "uninstall-confirm");
                     if (confirm == nullptr || !confirm->isEnabled()) return false;
                     scroll_to(shown(win, "installed-removal"));
                     return true;
                   }});
  shots("09-uninstall", "installed-removal");
  steps.push_back({"Uninstall", [&](const Korvel&) { return click("uninstall-confirm"); }});
  steps.push_back({"the lock entry, the values and the secret are gone", [&](const Korvel& state) {
                     const auto& m = model_of(state);
                     // Both are awaited: the package is no longer open and the installed list is
                     // empty.
                     if (m.open_installed || !m.installed.packages.empty()) return false;
                     EXPECT_EQ(m.toast, "Uninstalled tools.");
                     // The lock has to load and be empty. A lock that could not be loaded fails
                     // the check rather than passing for one without packages.
                     const auto lock = pp::load_lock(home() / "mud");
                     EXPECT_TRUE(lock && lock->packages.empty());
                     EXPECT_EQ(pp::get_param_value(korvel_home(), "mud", kSpec, "limit"), std::nullopt);
                     EXPECT_EQ(pp::load_secret_param(korvel_home(), "mud", kSpec, "token"), std::nullopt);
                     shot(win, "packages-10-uninstalled");
                     return true;
                   }});
  // The steps are moved out of the vector, so nothing can be added after this. They hold
  // references to `service`, `app`, `win`, `post` and `click`, which are all declared earlier and
  // outlive the run.
  test::Steps run(app, std::move(steps));
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(run.stalled_at(), "none");
}

}  // namespace
}  // namespace korvel::ui::app
