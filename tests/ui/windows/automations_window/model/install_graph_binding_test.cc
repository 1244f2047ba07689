// The window's package graph filled by the install graph steps: a package
// that left the lock no longer holds up the packages it required.

#include <gtest/gtest.h>

#include "core/package_plan/install_graph.h"
#include "ui/windows/automations_window/model/package_graph.h"

namespace korvel::ui::automations_window::model {
namespace {

package_plan::LockedPackage entry(std::string specifier, bool enabled) {
  package_plan::LockedPackage e;
  e.specifier = std::move(specifier);
  e.enabled = enabled;
  return e;
}

TEST(InstallGraphBinding, ARemovedRequirerLeavesItsRequirementSwitchable) {
  PackageGraph graph;
  package_plan::SharedPackageLock lock;
  lock.packages = {entry("korvel://o/app", true), entry("korvel://o/lib", false)};
  // Answers "nothing known" for every local package, so the graph is built from the lock alone.
  const auto no_local = [](std::string_view) { return std::optional<std::vector<std::string>>(); };
  package_plan::rebuild_graph(graph, lock, {}, std::nullopt, no_local);
  std::set<std::string> consent;
  package_plan::EdgeVersions at;
  cloud::registry::ResolvedPackageWire app;
  app.version = "1.0.0";
  app.dependencies = {{"o", "lib", "^1", "1.0.0"}};
  // The resolution adds the edge from app to lib, which the rebuild could not know from the lock.
  // Lib's own flag is off, yet it now counts as enabled and cannot be switched, because app is on.
  package_plan::apply_graph_resolution(graph, consent, at, lock, "korvel://o/app", app, {});
  EXPECT_TRUE(graph.effectively_enabled("korvel://o/lib"));
  EXPECT_FALSE(graph.controllable("korvel://o/lib"));

  // Removes app, the first entry. The rebuild reuses the same graph object, so the check is that
  // the old edge no longer holds lib once its requirer has left the lock.
  lock.packages.erase(lock.packages.begin());
  package_plan::rebuild_graph(graph, lock, {}, std::nullopt, no_local);
  EXPECT_FALSE(graph.effectively_enabled("korvel://o/lib"));
  EXPECT_TRUE(graph.controllable("korvel://o/lib"));
}

}  // namespace
}  // namespace korvel::ui::automations_window::model
