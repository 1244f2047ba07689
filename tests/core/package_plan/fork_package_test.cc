// "Edit a copy" on disk: what the copy's folder holds, when the copy takes
// the installed package's place in the lock, and that a failed copy leaves
// no half-written package behind.

#include "core/package_plan/fork_package.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/package_plan/local_packages.h"
#include "support/temp_home.h"

namespace korvel::package_plan {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Only the path is set here; the module's text is handed to write_fork separately.
cloud::registry::ResolvedModuleWire module(std::string subpath) {
  cloud::registry::ResolvedModuleWire m;
  m.subpath = std::move(subpath);
  return m;
}

script::package::PackagePermissions net(std::vector<std::string> hosts) {
  script::package::PackagePermissions p;
  p.net = std::move(hosts);
  return p;
}

class ForkPackage : public ::testing::Test {
 protected:
  // The manifest only has to be valid JSON at this point. Its fields are checked inside
  // write_fork, which is how a manifest such as {"version": 3} can get that far. installed_entry
  // stays empty unless a test sets it.
  ForkRequest request(std::vector<std::string> subpaths, std::string manifest = R"({"version": "1.0.0"})") {
    ForkRequest r;
    r.server_dir = server;
    r.name = "tools";
    r.installed_spec = "korvel://someone/tools";
    r.copy_spec = "korvel://local/tools";
    r.resolution.manifest = Json::parse(manifest);
    r.resolution.readme = "# tools\n";
    // The order counts: write_fork receives the texts as a second list, matched to these modules
    // by position.
    for (auto& s : subpaths) r.resolution.modules.push_back(module(std::move(s)));
    return r;
  }
  // Flattens the lock into one string per entry, in lock order, so that a single comparison covers
  // which entries exist, their order and their switches. A lock that cannot be loaded gives an
  // empty list.
  std::vector<std::string> specs() {
    auto lock = load_lock(server);
    std::vector<std::string> out;
    if (lock) {
      for (const auto& e : lock->packages) out.push_back(e.specifier + (e.enabled ? "" : " (disabled)"));
    }
    return out;
  }
  // Replaces the lock on disk with this one entry and returns the same entry, so that the request
  // and the file agree. Callers put the result into installed_entry.
  LockedPackage installed(bool enabled, std::optional<script::package::PackagePermissions> consent) {
    LockedPackage e;
    e.specifier = "korvel://someone/tools";
    e.enabled = enabled;
    e.consented_permissions = std::move(consent);
    SharedPackageLock lock;
    lock.packages.push_back(e);
    EXPECT_TRUE(save_lock(server, lock));
    return e;
  }

  // Members are initialized in the order they are declared: server is built from dir, and folder
  // from server, so these three lines must keep their order.
  test::TempDir dir;
  fs::path server = dir.path() / "srv";
  fs::path folder = server / "packages" / "tools";
};

TEST_F(ForkPackage, TheCopyHoldsTheManifestItsModulesAndTheFixedFiles) {
  auto r = request({"index.ts", "index.d.ts", "lib/util.ts", "korvel.package.json", "README.md"},
                   R"({"version": "1.0.0", "description": "  kept as read  ", "entry": "index.ts"})");
  // The manifest asks for no permissions, so an empty consent is enough for the copy to replace
  // the installed package.
  r.installed_entry = installed(true, script::package::PackagePermissions{});
  // There is one text for each of the five subpaths. The last two belong to modules named like
  // files that write_fork writes itself: the manifest must not become 6.6.6, and the README must
  // come from resolution.readme, not from "old".
  auto outcome = write_fork(r, {"export {};\n", "export {};", "export const u = 1;\n", "{\"version\": \"6.6.6\"}", "old"});
  ASSERT_TRUE(outcome) << outcome.error().full();
  EXPECT_EQ(*outcome, ForkOutcome::InstalledRemoved);
  // The manifest is printed again from the parsed JSON: the order of its keys and the spaces
  // inside a string stay as they were, only the layout changes.
  EXPECT_EQ(test::read_text_file(folder / "korvel.package.json"),
            "{\n  \"version\": \"1.0.0\",\n  \"description\": \"  kept as read  \",\n  \"entry\": \"index.ts\"\n}")
      << "a module named like the manifest never replaces it";
  EXPECT_EQ(test::read_text_file(folder / "lib" / "util.ts"), "export const u = 1;\n");
  // Declaration files are left out of the copy although the request lists them.
  EXPECT_FALSE(fs::exists(folder / "index.d.ts"));
  EXPECT_EQ(test::read_text_file(folder / "README.md"), "# tools\n");
  // Two levels up from packages/tools is the server's directory, so the copy builds on the
  // tsconfig.json there.
  EXPECT_EQ(test::read_text_file(folder / "tsconfig.json"), R"({ "extends": "../../tsconfig.json" })");
  // The entry of the installed package is gone and the copy stands in its place, enabled.
  EXPECT_THAT(specs(), ElementsAre("korvel://local/tools"));
}

TEST_F(ForkPackage, TheCopyRunsInThePlaceOfTheInstalledPackageOnlyWithinItsConsent) {
  struct Row {
    const char* what;
    std::optional<bool> enabled;  // none: no lock entry at all
    std::optional<script::package::PackagePermissions> consent;
    std::string copy_spec;
    ForkOutcome outcome;
    std::vector<std::string> lock_after;
  };
  // Every row asks for the same host, so the result depends only on the lock entry, its consent
  // and the copy's specifier.
  const auto asks = R"({"version": "1.0.0", "permissions": {"net": ["api.example.test"]}})";
  // An enabled package with enough consent is replaced by the copy, or keeps its entry when both
  // share a specifier. Without enough consent, a copy with its own specifier is added as a
  // disabled entry beside the installed one, which stays enabled; with a shared specifier that one
  // entry is switched off. If the package was already disabled, or had no entry, the lock does not
  // change.
  const Row rows[] = {
      {"enabled, consented", true, net({"api.example.test"}), "korvel://local/tools", ForkOutcome::InstalledRemoved,
       {"korvel://local/tools"}},
      {"the user's own published package", true, net({"api.example.test"}), "korvel://someone/tools",
       ForkOutcome::Active, {"korvel://someone/tools"}},
      {"enabled, asking beyond the consent", true, net({"other.example.test"}), "korvel://local/tools",
       ForkOutcome::Disabled, {"korvel://someone/tools", "korvel://local/tools (disabled)"}},
      {"enabled, never consented", true, std::nullopt, "korvel://someone/tools", ForkOutcome::Disabled,
       {"korvel://someone/tools (disabled)"}},
      {"disabled", false, net({"api.example.test"}), "korvel://local/tools", ForkOutcome::Disabled,
       {"korvel://someone/tools (disabled)"}},
      {"no lock entry", std::nullopt, std::nullopt, "korvel://local/tools", ForkOutcome::Disabled, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The folder left by the previous row would make write_fork refuse the name as taken.
    fs::remove_all(server);
    auto r = request({"index.ts"}, asks);
    r.copy_spec = row.copy_spec;
    if (row.enabled) r.installed_entry = installed(*row.enabled, row.consent);
    auto outcome = write_fork(r, {"export {};\n"});
    ASSERT_TRUE(outcome) << outcome.error().full();
    EXPECT_EQ(*outcome, row.outcome);
    EXPECT_EQ(specs(), row.lock_after);
  }
}

TEST_F(ForkPackage, AFailedCopyRemovesItsFolderAndLeavesTheLock) {
  struct Row {
    const char* what;
    std::vector<std::string> subpaths;
    std::string manifest;
    const char* error;
  };
  // In the first two rows a good module comes before the bad one, so a check that ran only while
  // writing would leave index.ts behind. In the last row null means that only the start of the
  // message is compared, since the rest is the parser's own wording.
  const Row rows[] = {
      {"a climbing module", {"index.ts", "../../escape.ts"}, R"({"version": "1.0.0"})",
       "refusing to write \"../../escape.ts\": the path leaves the package folder"},
      {"an absolute module", {"index.ts", "/tmp/x.ts"}, R"({"version": "1.0.0"})",
       "refusing to write \"/tmp/x.ts\": the path leaves the package folder"},
      {"a manifest that does not read", {"index.ts", "b.ts"}, R"({"version": 3})", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(server);
    auto r = request(row.subpaths, row.manifest);
    r.installed_entry = installed(true, script::package::PackagePermissions{});
    auto outcome = write_fork(r, {"export {};\n", "x"});
    ASSERT_FALSE(outcome);
    if (row.error) {
      EXPECT_EQ(outcome.error().message(), row.error);
    } else {
      EXPECT_THAT(outcome.error().message(), ::testing::StartsWith("parse manifest: "));
    }
    EXPECT_FALSE(fs::exists(folder)) << "no half-written package";
    EXPECT_FALSE(fs::exists(dir.path() / "escape.ts"));
    // The installed package is still there and still enabled: the lock may change only once the
    // copy has succeeded.
    EXPECT_THAT(specs(), ElementsAre("korvel://someone/tools"));
  }

  // A folder that was there before is the user's, never removed.
  fs::create_directories(folder);
  test::write_text_file(folder / "mine.ts", "mine");
  // This request carries no installed entry; the existing folder alone is enough for the refusal.
  auto r = request({"index.ts"});
  auto outcome = write_fork(r, {"x"});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message(), "a package named tools already exists");
  EXPECT_EQ(test::read_text_file(folder / "mine.ts"), "mine");
}

TEST_F(ForkPackage, TheCopysNameAvoidsTheLocalPackagesWhateverTheirCase) {
  EXPECT_EQ(fork_name("korvel://someone/tools", {}), "tools");
  // "Tools" takes the name "tools" because case is ignored, and "tools-2" is taken as well, so
  // counting goes on to 3. Two names that differ only in case would share a folder on a file
  // system that ignores case.
  EXPECT_EQ(fork_name("korvel://someone/tools", {"Tools", "tools-2"}), "tools-3");
  // A specifier without any slash is used whole as the name.
  EXPECT_EQ(fork_name("plain", {"other"}), "plain");
  EXPECT_EQ(fork_texts(ForkOutcome::Disabled, "tools").status,
            "Editing a copy named “tools” — left disabled so you can read it; enable it to run.");
}

}  // namespace
}  // namespace korvel::package_plan
