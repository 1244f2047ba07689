// The package graph as the window fills it against the stand-in registry:
// a registry package's published dependencies and a local package's
// manifest dependencies become edges, and the installed scene and the
// sidebar show what follows from them; a package whose manifest cannot be
// read is refused at consent and marked in the sidebar. The window shows
// what a session does with each package: loaded at which version, refused
// and why, or not loaded; a dependency runs under its dependent's consent.

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cloud/api/cloud_api_client.h"
#include "core/package_plan/lock.h"
#include "support/temp_home.h"
#include "ui/app/fonts.h"
#include "ui/qt_app.h"
#include "ui/windows/automations_window/model/node_status.h"
#include "ui/windows/automations_window/records.h"
#include "ui/windows/automations_window/scene_look.h"
#include "ui/windows/automations_window/sidebar/sidebar_rows.h"
#include "ui/windows/automations_window/stand_in_window.h"
#include "ui/windows/automations_window/view/automations_view.h"
#include "ui/windows/automations_window/view/common.h"

namespace korvel::ui::automations_window {
namespace {

using J = test::StandInJson;
using ::testing::ElementsAre;
namespace pp = package_plan;

test::SeedVersion version(std::string v, J manifest = J::object(), J dependencies = J::array()) {
  test::SeedVersion out;
  out.version = std::move(v);
  out.manifest = std::move(manifest);
  out.modules = {{"index.js", "export {};\n", true, std::nullopt}};
  out.dependencies = std::move(dependencies);
  return out;
}

J depends_on(const char* name, const char* range, const char* resolved) {
  return J::array({{{"owner_nickname", "pat"}, {"name", name}, {"range", range}, {"resolved_version", resolved}}});
}

class PackageGraphWindow : public StandInWindowTest {
 protected:
  PackageGraphWindow() {
    korvel::test::qt_app();
    (void)app::register_embedded_fonts();
    app::apply_default_font();
    service.with_state([&](test::StandInState& s) {
      lib_id = test::stand_in_seed_package(s, "pat", "lib", "", {version("1.0.0", J{{"permissions", {{"net", {"lib.org"}}}}})});
      test::stand_in_seed_package(s, "pat", "app", "", {version("1.0.0", J::object(), depends_on("lib", "^1.0.0", "1.0.0"))});
    });
    shell = std::make_unique<view::AutomationsView>([this](Message m) { sent.push_back(std::move(m)); });
    shell->resize(1024, 768);
    shell->show();
  }

  void write_lock(const std::string& entries) {
    test::write_text_file(home() / "srv" / std::string(pp::kLockFileName), "{\"packages\": [" + entries + "]}");
    run(message::LoadLocalPackages{});
    run(message::LoadInstalledPackages{});
  }
  // Whole at the default and the smallest size; kept as NAME.png when asked.
  void look(const std::string& name) {
    for (const auto& size : scene_look::kSizes) {
      shell->resize(size.width, size.height);
      shell->sync(w);
      for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QApplication::processEvents();
      scene_look::expect_nothing_clipped(*shell, name + size.suffix);
      scene_look::keep_shot(*shell, name + size.suffix);
    }
    shell->resize(1024, 768);
  }
  QStringList texts() {
    shell->sync(w);
    QApplication::processEvents();
    QStringList out;
    for (auto* l : shell->findChildren<QLabel*>()) {
      if (l->isVisibleTo(shell.get())) out << l->text();
    }
    return out;
  }
  std::optional<model::NodeStatus> sidebar_status(const std::string& label) {
    for (const auto& section : sidebar::sections(w)) {
      for (const auto& row : section.rows) {
        if (row.label == label && row.kind == sidebar::Row::Kind::Package) return row.status;
      }
    }
    return std::nullopt;
  }

  std::string lib_id;
  std::vector<Message> sent;  // what the view's controls sent
  std::unique_ptr<view::AutomationsView> shell;
};

TEST_F(PackageGraphWindow, ARegistryPackagesPublishedDependencyIsShownBothWays) {
  write_lock(R"({"specifier": "korvel://pat/app", "enabled": false, "consented_permissions": {}})");
  EXPECT_THAT(w.graph.requirements["korvel://pat/app"],
              ElementsAre(model::Requirement{"korvel://pat/lib", "^1.0.0"}));
  EXPECT_EQ(w.graph.versions["korvel://pat/lib"], "1.0.0");
  EXPECT_TRUE(w.graph.is_dep_only("korvel://pat/lib"));
  EXPECT_TRUE(w.needs_consent.contains("korvel://pat/app")) << "lib asks for the network, nothing was granted";

  run(message::OpenInstalledPackage{"korvel://pat/app"});
  auto shown = texts();
  EXPECT_TRUE(shown.contains("DEPENDENCIES")) << shown.join("|").toStdString();
  EXPECT_TRUE(shown.contains("Enabling app will also enable lib.")) << shown.join("|").toStdString();
  look("package-graph-dependencies");

  run(message::OpenDependency{"korvel://pat/app", "korvel://pat/lib"});
  shown = texts();
  EXPECT_TRUE(shown.contains("REQUIRED BY")) << shown.join("|").toStdString();
  EXPECT_TRUE(shown.filter("Installed automatically as a dependency").size() == 1) << shown.join("|").toStdString();
  look("package-graph-required-by");

  // Asked once per version: a second reload sends no new resolution (signed
  // out, so the sweep of own installs asks nothing either).
  w.cloud.snapshot = std::make_shared<window_kit::SnapshotCell>(window_kit::AccountSnapshot{});
  const auto asked = service.requests().size();
  run(message::LoadInstalledPackages{});
  std::size_t resolves = 0;
  for (std::size_t i = asked; i < service.requests().size(); ++i) {
    resolves += service.requests()[i].path.find("/resolve") != std::string::npos;
  }
  EXPECT_EQ(resolves, 0u);
}

TEST_F(PackageGraphWindow, AStandaloneInstallThatIsAlsoADependencyStaysOnUninstall) {
  write_lock(R"({"specifier": "korvel://pat/app", "consented_permissions": {"net": ["lib.org"]}},
                {"specifier": "korvel://pat/lib", "consented_permissions": {"net": ["lib.org"]}})");
  EXPECT_FALSE(w.needs_consent.contains("korvel://pat/app"));
  EXPECT_FALSE(w.graph.controllable("korvel://pat/lib")) << "app, which is on, needs it";
  EXPECT_EQ(sidebar_status("lib"), model::NodeStatus::Enabled);
  run(message::OpenInstalledPackage{"korvel://pat/lib"});
  run(message::RequestUninstall{});
  run(message::ConfirmUninstall{});
  EXPECT_EQ(w.toast, "Removed the standalone install of lib; it stays installed as a dependency.");
  ASSERT_EQ(w.installed.packages.size(), 1u);
  EXPECT_EQ(w.installed.packages.front().specifier, "korvel://pat/app");
}

// A local package runs only when the lock names it, so what it lists is on
// only while it runs: signed in as pat, its entry is korvel://pat/mine (or
// korvel://local/mine, as it was named signed out).
TEST_F(PackageGraphWindow, ALocalManifestsDependenciesAreOnOnlyWhileTheLockRunsIt) {
  const auto folder = home() / "srv" / "packages" / "mine";
  test::write_text_file(folder / "korvel.package.json",
                        R"({"version": "0.1.0", "dependencies": ["korvel://pat/lib@^1.0"]})");
  test::write_text_file(folder / "index.ts", "export {};\n");
  constexpr const char* kLibOff =
      R"({"specifier": "korvel://pat/lib", "enabled": false, "consented_permissions": {"net": ["lib.org"]}})";
  const struct {
    const char* what;
    std::string mine_entry;  // beside lib's
    bool runs;
  } cases[] = {
      {"not in the lock", "", false},
      {"switched off in the lock", R"(, {"specifier": "korvel://pat/mine", "enabled": false})", false},
      {"on under the nickname", R"(, {"specifier": "korvel://pat/mine"})", true},
      {"on as local", R"(, {"specifier": "korvel://local/mine"})", true},
      {"on, but under another owner", R"(, {"specifier": "korvel://ann/mine"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_lock(kLibOff + c.mine_entry);
    EXPECT_THAT(w.graph.requirements["local:mine"], ElementsAre(model::Requirement{"korvel://pat/lib", ""}));
    EXPECT_EQ(w.graph.effectively_enabled("local:mine"), c.runs);
    EXPECT_EQ(w.graph.effectively_enabled("korvel://pat/lib"), c.runs) << "lib is off of its own";
    EXPECT_EQ(w.graph.controllable("korvel://pat/lib"), !c.runs) << "only a running mine holds lib's switch";
  }

  // Not run by the lock, mine holds nothing up: lib's own switch works.
  write_lock(kLibOff);
  run(message::OpenInstalledPackage{"korvel://pat/lib"});
  auto shown = texts();
  EXPECT_TRUE(shown.contains("REQUIRED BY")) << shown.join("|").toStdString();
  EXPECT_TRUE(shown.contains("mine")) << "the row names the package: " << shown.join("|").toStdString();
  EXPECT_FALSE(shown.contains("local:mine")) << shown.join("|").toStdString();
  EXPECT_FALSE(shown.contains("Switched on for this server.")) << shown.join("|").toStdString();
  run(message::TogglePackageEnabled{"korvel://pat/lib"});
  auto lock = pp::load_lock(home() / "srv");
  ASSERT_TRUE(lock && lock->find("korvel://pat/lib"));
  EXPECT_TRUE(lock->find("korvel://pat/lib")->enabled);
  shown = texts();
  EXPECT_TRUE(shown.contains("Switched on for this server.")) << "its own switch keeps it on: " << shown.join("|").toStdString();
  run(message::TogglePackageEnabled{"korvel://pat/lib"});
  lock = pp::load_lock(home() / "srv");
  EXPECT_FALSE(lock->find("korvel://pat/lib")->enabled) << "and off again";

  // Run by the lock, mine keeps lib on and says so.
  write_lock(std::string(kLibOff) + R"(, {"specifier": "korvel://pat/mine"})");
  run(message::OpenInstalledPackage{"korvel://pat/lib"});
  shown = texts();
  EXPECT_TRUE(shown.filter("mine also depends on it").size() == 1) << shown.join("|").toStdString();
  EXPECT_FALSE(shown.contains("Switched on for this server.")) << "mine keeps it on: " << shown.join("|").toStdString();
  look("package-graph-kept-on-by-local");

  // Its "Required by" row opens mine where its switch is, not an installed
  // package of the key "local:mine".
  QWidget* mine_row = nullptr;
  for (auto* row : shell->findChildren<QWidget*>("dep-link-row")) {
    for (auto* l : row->findChildren<QLabel*>()) {
      if (row->isVisibleTo(shell.get()) && l->text() == "mine") mine_row = row;
    }
  }
  ASSERT_NE(mine_row, nullptr);
  sent.clear();
  QTest::mouseClick(mine_row, Qt::LeftButton);
  ASSERT_EQ(sent.size(), 1u);
  run(sent.front());
  ASSERT_TRUE(std::holds_alternative<pane::OwnedPackage>(w.pane));
  EXPECT_EQ(std::get<pane::OwnedPackage>(w.pane).name, "mine");
}

// Two local packages: dice, listed by notes. The own scene's switch says
// what the lock says, works while nothing that runs needs dice, and the row
// says which of the two keeps it on.
TEST_F(PackageGraphWindow, ALocalDependencysSwitchWorksAndSaysWhatKeepsItOn) {
  for (const auto& [name, deps] : {std::pair{"notes", R"(["korvel://pat/dice"])"}, std::pair{"dice", "[]"}}) {
    const auto folder = home() / "srv" / "packages" / name;
    test::write_text_file(folder / "korvel.package.json",
                          std::string(R"({"version": "0.1.0", "dependencies": )") + deps + "}");
    test::write_text_file(folder / "index.js", "export {};\n");
  }
  write_lock(R"({"specifier": "korvel://pat/notes", "enabled": false})");
  const auto reason = [&]() -> std::string {
    shell->sync(w);
    QApplication::processEvents();
    auto* l = shell->findChild<QLabel*>("owned-enabled-reason");
    return l != nullptr && l->isVisibleTo(shell.get()) ? l->text().toStdString() : "(none)";
  };
  const auto dice_in_lock = [&]() -> std::optional<bool> {
    const auto lock = pp::load_lock(home() / "srv");
    const auto* e = lock ? lock->find("korvel://pat/dice") : nullptr;
    return e ? std::optional<bool>(e->enabled) : std::nullopt;
  };
  run(message::OpenOwnedPackage{"dice"});
  EXPECT_FALSE(w.graph.effectively_enabled("korvel://pat/dice")) << "notes is off, and dice is not in the lock";
  EXPECT_EQ(reason(), "(none)");

  run(message::ToggleLocalEnabled{"dice"});
  EXPECT_EQ(dice_in_lock(), true) << "switching it on writes its entry";
  EXPECT_TRUE(w.graph.effectively_enabled("korvel://pat/dice"));
  EXPECT_EQ(reason(), "Switched on for this server.");
  run(message::ToggleLocalEnabled{"dice"});
  EXPECT_EQ(dice_in_lock(), false) << "and off again";
  EXPECT_FALSE(w.graph.effectively_enabled("korvel://pat/dice"));

  // The switch as the user clicks it: free while nothing that runs needs
  // dice, locked while notes runs.
  const auto click_switch = [&] {
    shell->sync(w);
    QApplication::processEvents();
    sent.clear();
    // The switch has no meta-object of its own: findChildren would take
    // every widget for one.
    for (auto* widget : shell->findChildren<QWidget*>()) {
      auto* pill = dynamic_cast<view::PillSwitch*>(widget);
      if (pill != nullptr && pill->isVisibleTo(shell.get())) QTest::mouseClick(pill, Qt::LeftButton);
    }
    return std::count_if(sent.begin(), sent.end(), [](const Message& m) { return holds<message::ToggleLocalEnabled>(m); });
  };
  EXPECT_EQ(click_switch(), 1);
  run(message::ToggleLocalEnabled{"notes"});
  run(message::OpenOwnedPackage{"dice"});
  EXPECT_TRUE(w.graph.effectively_enabled("korvel://pat/dice")) << "notes runs and needs it";
  EXPECT_EQ(reason(), "Kept on by notes, which needs it; its switch has no say until that is off.");
  EXPECT_EQ(click_switch(), 0) << "locked while notes holds it on";
  run(message::ToggleLocalEnabled{"dice"});
  EXPECT_EQ(dice_in_lock(), false) << "its own flag stays while notes holds it on";
  look("own-package-kept-on");
}

TEST_F(PackageGraphWindow, APackageWhoseManifestCannotBeReadIsRefusedAndMarked) {
  service.with_state([&](test::StandInState& s) {
    test::stand_in_seed_package(s, "pat", "broken", "", {version("1.0.0", J{{"permissions", "everything"}})});
  });
  run(message::DiscoverInstallResult{"pat", "broken"});
  ASSERT_TRUE(w.install.consent);
  const auto& resolution = w.install.consent->resolution;
  EXPECT_FALSE(resolution.installable());
  ASSERT_TRUE(resolution.cannot_run);
  EXPECT_THAT(*resolution.cannot_run, ::testing::StartsWith("The manifest of broken v1.0.0 can't be read: "));
  w.pane = pane::Discover{};
  const auto shown = texts();
  EXPECT_TRUE(shown.contains("Can't install — it can't run")) << shown.join("|").toStdString();
  EXPECT_FALSE(shown.filter("Runs fully sandboxed").size() > 0) << shown.join("|").toStdString();
  look("consent-cannot-run");
  run(message::ConsentGrant{true});
  EXPECT_TRUE(w.installed.packages.empty());
  EXPECT_FALSE(std::filesystem::exists(home() / "srv" / std::string(pp::kLockFileName)));

  // One installed before this check loads nothing in the session: the
  // sidebar says so instead of showing it running.
  write_lock(R"({"specifier": "korvel://pat/broken", "consented_permissions": {}})");
  EXPECT_EQ(sidebar_status("broken"), model::NodeStatus::Error);
  w.pane = pane::Dashboard{};
  look("sidebar-cannot-run");
}

// The texts of the shown parts named `name` (a scene left behind may still
// hold hidden ones until it is deleted).
QStringList texts_under(QWidget* root, const char* name) {
  QStringList out;
  for (auto* part : root->findChildren<QWidget*>(name)) {
    if (!part->isVisibleTo(root)) continue;
    for (auto* l : part->findChildren<QLabel*>()) out << l->text();
    if (auto* l = qobject_cast<QLabel*>(part)) out << l->text();
  }
  return out;
}

// A package the session refuses (its entry lies outside it) is shown as
// refused, with the reason, and no version as loaded.
TEST_F(PackageGraphWindow, ARefusedPackageSaysWhyAndShowsNoLoadedVersion) {
  service.with_state([&](test::StandInState& s) {
    test::stand_in_seed_package(s, "pat", "outside", "", {version("1.0.0", J{{"entry", "../escape.js"}})});
  });
  write_lock(R"({"specifier": "korvel://pat/outside", "last_resolved_version": "1.0.0", "consented_permissions": {}})");
  run(message::OpenInstalledPackage{"korvel://pat/outside"});
  shell->sync(w);
  QApplication::processEvents();
  const auto loaded = texts_under(shell.get(), "installed-loaded");
  EXPECT_TRUE(loaded.contains("Refused")) << loaded.join("|").toStdString();
  EXPECT_FALSE(loaded.filter("v1.0.0").size() > 0) << loaded.join("|").toStdString();
  const auto why = texts_under(shell.get(), "installed-refused").join("|").toStdString();
  EXPECT_NE(why.find("lies outside the package"), std::string::npos) << why;
  EXPECT_EQ(sidebar_status("outside"), model::NodeStatus::Error);
  look("installed-refused");

  // Switched off, it is simply not loaded.
  run(message::TogglePackageEnabled{"korvel://pat/outside"});
  shell->sync(w);
  QApplication::processEvents();
  EXPECT_TRUE(texts_under(shell.get(), "installed-loaded").contains("Not loaded"))
      << texts_under(shell.get(), "installed-loaded").join("|").toStdString() << " " << w.toast.value_or("-");
  EXPECT_TRUE(texts_under(shell.get(), "installed-refused").isEmpty());
}

// Sessions refuse a package whose required setting has no value; the
// scene says so until the setting is saved, and a local package, which
// sessions run without asking for its settings, is never marked so.
TEST_F(PackageGraphWindow, APackageWithARequiredSettingUnsetIsRefusedUntilItIsSaved) {
  const J params = J::array({{{"key", "channel"}, {"type", "string"}, {"required", true}}});
  service.with_state([&](test::StandInState& s) {
    test::stand_in_seed_package(s, "pat", "teller", "", {version("1.0.0", J{{"params", params}})});
  });
  write_lock(R"({"specifier": "korvel://pat/teller", "last_resolved_version": "1.0.0", "consented_permissions": {}})");
  EXPECT_EQ(sidebar_status("teller"), model::NodeStatus::Error);
  run(message::OpenInstalledPackage{"korvel://pat/teller"});
  ASSERT_TRUE(w.param_config);
  shell->sync(w);
  QApplication::processEvents();
  EXPECT_TRUE(texts_under(shell.get(), "installed-loaded").contains("Refused"));
  const auto why = texts_under(shell.get(), "installed-refused").join("|").toStdString();
  EXPECT_NE(why.find("its required setting channel has no value"), std::string::npos) << why;
  look("installed-refused-unset-setting");

  run(message::ParamValueEdited{
      "channel", std::make_shared<const records::ParamValueEdit>(records::ParamValueEdit{
                     package_plan::param_values::edit::Scalar{package_plan::param_values::scalar::Text{"ooc"}}})});
  run(message::ParamConfigSave{});
  shell->sync(w);
  QApplication::processEvents();
  EXPECT_TRUE(texts_under(shell.get(), "installed-loaded").contains("v1.0.0"))
      << texts_under(shell.get(), "installed-loaded").join("|").toStdString();
  EXPECT_TRUE(texts_under(shell.get(), "installed-refused").isEmpty());
  EXPECT_EQ(sidebar_status("teller"), model::NodeStatus::Enabled);

  // The same settings on a package of the local folder: nothing refuses it.
  const auto folder = home() / "srv" / "packages" / "scribe";
  test::write_text_file(folder / "korvel.package.json", J{{"version", "0.1.0"}, {"params", params}}.dump());
  test::write_text_file(folder / "index.js", "export {};\n");
  write_lock(R"({"specifier": "korvel://pat/scribe"})");
  run(message::OpenOwnedPackage{"scribe"});
  ASSERT_TRUE(w.param_config);
  run(message::ParamConfigSave{});
  EXPECT_FALSE(w.cannot_run.contains("korvel://pat/scribe"));
}

// While an update is held back, the version that fits the grant runs;
// once granted, the new one, shown at once.
TEST_F(PackageGraphWindow, GrantAndUpdateMovesTheLoadedVersionAtOnce) {
  std::string id;
  service.with_state([&](test::StandInState& s) { id = test::stand_in_seed_package(s, "pat", "tools", "", {version("1.0.0")}); });
  write_lock(R"({"specifier": "korvel://pat/tools", "last_resolved_version": "1.0.0", "consented_permissions": {}})");
  service.with_state([&](test::StandInState& s) {
    test::stand_in_seed_version(s, id, version("2.0.0", J{{"permissions", {{"net", {"api.example.org"}}}}}));
  });
  run(message::OpenInstalledPackage{"korvel://pat/tools"});
  ASSERT_TRUE(w.update_delta);
  shell->sync(w);
  QApplication::processEvents();
  EXPECT_TRUE(texts_under(shell.get(), "installed-loaded").contains("v1.0.0"))
      << texts_under(shell.get(), "installed-loaded").join("|").toStdString();
  EXPECT_EQ(sidebar_status("tools"), model::NodeStatus::Inactive) << "waiting for consent";
  run(message::GrantUpdate{});
  EXPECT_EQ(sidebar_status("tools"), model::NodeStatus::Enabled) << "the sidebar says what the scene says";
  EXPECT_FALSE(w.update_delta);
  shell->sync(w);
  QApplication::processEvents();
  EXPECT_TRUE(texts_under(shell.get(), "installed-loaded").contains("v2.0.0"))
      << texts_under(shell.get(), "installed-loaded").join("|").toStdString();
  const auto lock = pp::load_lock(home() / "srv");
  ASSERT_TRUE(lock && lock->find("korvel://pat/tools") && lock->find("korvel://pat/tools")->consented_permissions);
  EXPECT_EQ(lock->find("korvel://pat/tools")->consented_permissions->net.size(), 1u);
}

// lib is installed only as app's dependency and asks for the network: it
// runs under app's consent, so it offers no grant (none could be recorded)
// and does not ask to be reinstalled. It runs at the version app resolves
// it to, not at its own latest, and updates when app does.
TEST_F(PackageGraphWindow, ADependencyOnlyPackageShowsItsDependentsConsentAndNoGrant) {
  service.with_state([&](test::StandInState& s) {
    test::stand_in_seed_version(s, lib_id, version("1.1.0", J{{"permissions", {{"net", {"lib.org", "more.org"}}}}}));
  });
  const struct {
    const char* what;
    const char* app_consent;
    bool lists_grant;
  } cases[] = {
      {"app's consent covers lib", R"({"net": ["lib.org"]})", true},
      {"app is not consented yet", "{}", false},
  };
  // From app's Dependencies row, and from lib's own row in the sidebar.
  const std::pair<const char*, Message> openers[] = {
      {"from app", message::OpenDependency{"korvel://pat/app", "korvel://pat/lib"}},
      {"on its own", message::OpenInstalledPackage{"korvel://pat/lib"}},
  };
  for (const auto& c : cases) {
    for (const auto& [how, opener] : openers) {
      SCOPED_TRACE(std::string(c.what) + ", opened " + how);
      write_lock(std::string(R"({"specifier": "korvel://pat/app", "consented_permissions": )") + c.app_consent + "}");
      run(opener);
      EXPECT_FALSE(w.update_delta) << "no grant of its own";
      const auto shown = texts();
      const std::string all = shown.join("|").toStdString();
      EXPECT_EQ(all.find("Update blocked"), std::string::npos) << all;
      EXPECT_EQ(all.find("Not yet consented"), std::string::npos) << all;
      EXPECT_TRUE(shown.contains("Runs inside app")) << all;
      EXPECT_EQ(shown.contains("Under app’s consent it can only:"), c.lists_grant) << all;
      EXPECT_EQ(shown.contains("app has no access granted, so it runs fully sandboxed."), !c.lists_grant) << all;
      const auto loaded = texts_under(shell.get(), "installed-loaded").join("|").toStdString();
      EXPECT_NE(loaded.find("v1.0.0"), std::string::npos) << "the version app resolves, not lib's 1.1.0: " << loaded;
      const auto update = texts_under(shell.get(), "installed-update-figure").join("|").toStdString();
      EXPECT_NE(update.find("With app"), std::string::npos) << update;
      run(message::GrantUpdate{});
      EXPECT_FALSE(w.installed_status) << *w.installed_status;
      look(std::string("dependency-only-") + (c.lists_grant ? "covered" : "unconsented") + (std::string_view(how) == "from app" ? "-from-app" : ""));
    }
  }
  const auto lock = pp::load_lock(home() / "srv");
  EXPECT_TRUE(lock && lock->packages.size() == 1) << "nothing was written for lib";
}

// The service down: an own package's versions are unknown, not "none".
TEST_F(PackageGraphWindow, WithTheServiceDownTheVersionsAreSaidToBeUnread) {
  const auto folder = home() / "srv" / "packages" / "mine";
  test::write_text_file(folder / "korvel.package.json", R"({"version": "0.1.0"})");
  test::write_text_file(folder / "index.js", "export {};\n");
  write_lock("");
  const auto serve_at = [&](const std::string& url) {
    w.cloud.api_base_url = std::make_shared<const std::string>(url);
    w.cloud.client = std::make_shared<const cloud::api::CloudApiClient>(url, w.cloud.credentials);
  };
  serve_at("http://127.0.0.1:9");  // nothing listens there
  run(message::OpenOwnedPackage{"mine"});
  ASSERT_TRUE(w.owned_cloud_error);
  auto shown = texts();
  EXPECT_TRUE(shown.contains("The published versions could not be read.")) << shown.join("|").toStdString();
  EXPECT_FALSE(shown.contains("No published versions yet.")) << shown.join("|").toStdString();
  EXPECT_FALSE(shown.contains("Private")) << "its visibility is not known either";
  EXPECT_TRUE(texts_under(shell.get(), "owned-versions-count").contains("—"))
      << texts_under(shell.get(), "owned-versions-count").join("|").toStdString();
  look("own-package-versions-unread");

  // Back up and never published: none.
  serve_at(service.base_url());
  run(message::OpenOwnedPackage{"mine"});
  shown = texts();
  EXPECT_TRUE(shown.contains("No published versions yet.")) << shown.join("|").toStdString();
  EXPECT_FALSE(shown.contains("The published versions could not be read.")) << shown.join("|").toStdString();
  EXPECT_TRUE(texts_under(shell.get(), "owned-versions-count").contains("0"));
}

}  // namespace
}  // namespace korvel::ui::automations_window
