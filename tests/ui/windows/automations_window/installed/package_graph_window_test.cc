// The package graph as the window fills it against the stand-in registry:
// a registry package's published dependencies and a local package's
// manifest dependencies become edges, and the installed scene and the
// sidebar show what follows from them; a package whose manifest cannot be
// read is refused at consent and marked in the sidebar.

#include <QApplication>
#include <QLabel>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/package_plan/lock.h"
#include "support/temp_home.h"
#include "ui/app/fonts.h"
#include "ui/qt_app.h"
#include "ui/windows/automations_window/model/node_status.h"
#include "ui/windows/automations_window/scene_look.h"
#include "ui/windows/automations_window/sidebar/sidebar_rows.h"
#include "ui/windows/automations_window/stand_in_window.h"
#include "ui/windows/automations_window/view/automations_view.h"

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
      test::stand_in_seed_package(s, "pat", "lib", "", {version("1.0.0", J{{"permissions", {{"net", {"lib.org"}}}}})});
      test::stand_in_seed_package(s, "pat", "app", "", {version("1.0.0", J::object(), depends_on("lib", "^1.0.0", "1.0.0"))});
    });
    shell = std::make_unique<view::AutomationsView>([](Message) {});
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

TEST_F(PackageGraphWindow, ALocalManifestsDependenciesAreEdgesOfTheLocalPackage) {
  const auto folder = home() / "srv" / "packages" / "mine";
  test::write_text_file(folder / "korvel.package.json",
                        R"({"version": "0.1.0", "dependencies": ["korvel://pat/lib@^1.0"]})");
  test::write_text_file(folder / "index.ts", "export {};\n");
  write_lock(R"({"specifier": "korvel://pat/lib", "enabled": false, "consented_permissions": {"net": ["lib.org"]}})");
  EXPECT_THAT(w.graph.requirements["local:mine"], ElementsAre(model::Requirement{"korvel://pat/lib", ""}));
  EXPECT_TRUE(w.graph.effectively_enabled("korvel://pat/lib")) << "a local package always loads, and with it lib";
  EXPECT_FALSE(w.graph.controllable("korvel://pat/lib"));
  run(message::OpenInstalledPackage{"korvel://pat/lib"});
  const auto shown = texts();
  EXPECT_TRUE(shown.contains("REQUIRED BY")) << shown.join("|").toStdString();
  EXPECT_TRUE(shown.filter("mine also depends on it").size() == 1) << shown.join("|").toStdString();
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

}  // namespace
}  // namespace korvel::ui::automations_window
