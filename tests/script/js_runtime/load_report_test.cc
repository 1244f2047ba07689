/*
 * Checks how a set of files and packages becomes import text and a load report, and how that
 * report is folded into running totals. OnePackage stands in for the package provider: it knows a
 * single package and records the keys it was asked for, so the tests can check both the answers
 * and the questions. A report made by build_load_report is then passed to fold_load_report, which
 * adds to a count and a label list owned by the caller.
 */
#include "script/js_runtime/load_report.h"

#include <gtest/gtest.h>

namespace korvel::script::js_runtime {
namespace {

class OnePackage final : public ResolvedPackageLookup {
 public:
  // Both parts of the key are compared exactly, so Demo/Tools misses where demo/tools matches, and
  // a miss is an empty optional rather than an error.
  std::optional<LoadedPackageInfo> get_resolved(const package::PackageKey& key) const override {
    asked.push_back(key);
    if (key.owner == "demo" && key.package == "tools") {
      LoadedPackageInfo info;
      info.version = "1.2.0";
      info.integrity = "sha256-abc";
      info.hosts = {"example.org"};
      return info;
    }
    return std::nullopt;
  }
  // Mutable because get_resolved is const in the interface and still has to record its calls.
  mutable std::vector<package::PackageKey> asked;
};

TEST(LoadReport, ModuleSetTextImportsEverythingInOrder) {
  EXPECT_EQ(module_set_text({}), "");
  EXPECT_EQ(module_set_text({{"file:///a/one.ts", "file:///a/two.js"}, {"korvel://demo/tools"}}),
            "import 'file:///a/one.ts';\nimport 'file:///a/two.js';\nimport 'korvel://demo/tools';");
}

TEST(LoadReport, ListsUrlsThenPackagesWithWhatTheProviderKnows) {
  const ModuleSet set{{"file:///a/one.ts", "file:///a/two.js"},
                      {"korvel://demo/tools", "korvel://kit/lib/sub", "npm:left-pad", "korvel://Demo/Tools"}};
  OnePackage provider;
  const auto report = build_load_report(&provider, set);
  ASSERT_EQ(report.modules.size(), 6u);
  EXPECT_EQ(report.modules[0], (LoadedModuleInfo{"file:///a/one.ts", std::nullopt, false}));
  EXPECT_EQ(report.modules[1], (LoadedModuleInfo{"file:///a/two.js", std::nullopt, false}));
  ASSERT_TRUE(report.modules[2].package);
  EXPECT_EQ(report.modules[2].package->version, "1.2.0");
  EXPECT_EQ(report.modules[2].package->integrity, "sha256-abc");
  // No package details here because the provider has no kit/lib, but the flag still marks the
  // entry as a package specifier.
  EXPECT_EQ(report.modules[3], (LoadedModuleInfo{"korvel://kit/lib/sub", std::nullopt, true}));
  EXPECT_EQ(report.modules[4], (LoadedModuleInfo{"npm:left-pad", std::nullopt, true}));
  // Keys go to the provider as written, never case-folded.
  EXPECT_EQ(report.modules[5], (LoadedModuleInfo{"korvel://Demo/Tools", std::nullopt, true}));
  EXPECT_EQ(provider.asked.back(), (package::PackageKey{"Demo", "Tools"}));

  // A null provider is allowed: the modules are still listed, each without package details.
  const auto without = build_load_report(nullptr, set);
  for (const auto& module : without.modules) EXPECT_FALSE(module.package) << module.specifier;
}

TEST(LoadReport, FoldsCountsAndLabelsAcrossIsolates) {
  OnePackage provider;
  const auto report = build_load_report(
      &provider, {{"file:///a/one.ts", "file:///a/two.js"}, {"korvel://demo/tools", "korvel://kit/lib/sub"}});
  std::size_t count = 1;  // from an isolate folded earlier
  std::vector<std::string> labels{"earlier"};
  fold_load_report(report.modules, count, labels);
  // The count starts at 1 and the two packages bring it to 3; the two file modules add neither to
  // it nor to the labels.
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(labels, (std::vector<std::string>{"earlier", "tools@1.2.0", "lib"}));

  fold_load_report(build_load_report(&provider, {{}, {"npm:left-pad"}}).modules, count, labels);
  EXPECT_EQ(labels.back(), "npm:left-pad");
}

}  // namespace
}  // namespace korvel::script::js_runtime
