// The user's own packages in a server folder: listing, loading with the
// files that are and are not modules, writing inside a package and never
// outside it, media types and declaration files.

#include "core/package_plan/local_packages.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace korvel::package_plan {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Shared by make_package and by the folder outside the server, so a refusal there cannot be blamed
// on a bad manifest. The load test reads back its version, 0.1.0.
constexpr std::string_view kManifest = R"({"version": "0.1.0", "entry": "src/main.ts"})";

class LocalPackagesTest : public ::testing::Test {
 protected:
  fs::path server() const { return dir.path() / "srv"; }
  fs::path package(std::string_view name) const { return server() / "packages" / std::string(name); }
  // The package folder does not exist beforehand, so this counts on write_text_file to create the
  // missing parents.
  void make_package(std::string_view name) { test::write_text_file(package(name) / "korvel.package.json", kManifest); }

  test::TempDir dir;
};

TEST_F(LocalPackagesTest, ListsFoldersWithAManifestButNotLinksToThem) {
  // Nothing has created the server folder yet; the listing must treat that as no packages and not
  // as an error.
  auto none = list_local_packages(server());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  make_package("zeta");
  make_package("alpha");
  make_package(".hidden");
  fs::create_directories(package("no-manifest"));
  // The target holds a valid manifest, so a listing that followed links would return "linked" as a
  // fourth name.
  fs::create_directory_symlink(package("alpha"), package("linked"));
  auto names = list_local_packages(server());
  ASSERT_TRUE(names) << names.error().full();
  // The names come back in byte order and not in the order of creation: '.' sorts before the
  // letters, and a leading dot does not hide a package.
  EXPECT_EQ(*names, (std::vector<std::string>{".hidden", "alpha", "zeta"}));
}

TEST_F(LocalPackagesTest, LoadsTheModulesAndLeavesOutWhatIsNoModule) {
  make_package("tool");
  // Each file contains its own path, so contents can be traced to their source. "build" and
  // "Build" are separate files, which needs a file system that tells letter case apart.
  for (const char* file : {"src/main.ts", "README.md", "docs/README.md", ".env", "node_modules/x/index.js",
                           "dist/out.js", "tsconfig.json", "assets/logo.png", "build", "Build", "b.ts", "a/z.ts"}) {
    test::write_text_file(package("tool") / file, std::string("// ") + file);
  }
  // The target b.ts is itself a module, so link.ts can only be missing below because it is a link.
  fs::create_symlink(package("tool") / "b.ts", package("tool") / "link.ts");
  auto loaded = load_local_package(server(), "tool");
  ASSERT_TRUE(loaded) << loaded.error().full();
  // There are two layers: the outer one says whether loading worked, the inner one whether the
  // package exists. A name without a folder is therefore a success with nothing inside.
  ASSERT_TRUE(*loaded);
  const auto& pkg = **loaded;
  EXPECT_EQ(pkg.manifest.version, "0.1.0");
  EXPECT_EQ(pkg.readme, std::optional<std::string>("// README.md"));
  std::vector<std::string> subpaths;
  for (const auto& m : pkg.modules) subpaths.push_back(m.subpath);
  // Five of the twelve files stay, in byte order, so capitals come first. "Build" stays while
  // "build" goes, which shows that names are left out by exact case. The root README is returned
  // as readme, and docs/README.md in neither place.
  EXPECT_EQ(subpaths, (std::vector<std::string>{"Build", "a/z.ts", "assets/logo.png", "b.ts", "src/main.ts"}));
  EXPECT_EQ(pkg.modules.back().contents, "// src/main.ts");

  auto missing = load_local_package(server(), "nothing-here");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TEST_F(LocalPackagesTest, ABadManifestNamesItselfAndLoadsNothing) {
  test::write_text_file(package("bad") / "korvel.package.json", "{\"version\": ");
  auto loaded = load_local_package(server(), "bad");
  ASSERT_FALSE(loaded);
  // Only the prefix with the path is fixed; the parser's own wording after it may vary.
  EXPECT_THAT(loaded.error().message(), StartsWith("invalid " + (package("bad") / "korvel.package.json").string() + ": "));
}

// Nothing a package holds may lead the reader or a writer out of its folder.
TEST_F(LocalPackagesTest, NothingLeavesThePackageFolder) {
  make_package("tool");
  test::write_text_file(dir.path() / "outside" / "korvel.package.json", kManifest);
  fs::create_directory_symlink(dir.path() / "outside", package("linked"));
  // A link to a complete package is an error, unlike a missing name, which loads as empty.
  EXPECT_FALSE(load_local_package(server(), "linked"));
  // From the packages folder, ".." would resolve to the server folder itself.
  EXPECT_FALSE(load_local_package(server(), ".."));
  fs::create_directories(package("sneaky"));
  // Here the package folder is real and only its manifest is a link, so checking the folder alone
  // would miss it.
  fs::create_symlink(dir.path() / "outside" / "korvel.package.json", package("sneaky") / "korvel.package.json");
  EXPECT_FALSE(load_local_package(server(), "sneaky"));

  // Writing needs no existing package: the call creates both "fresh" and its "lib" folder.
  ASSERT_TRUE(write_local_file(server(), "fresh", "lib/util.ts", "export {};\n"));
  EXPECT_EQ(test::read_text_file(package("fresh") / "lib" / "util.ts"), "export {};\n");
  fs::create_directory_symlink(dir.path() / "outside", package("tool") / "out-link");
  // "lib/../../escape.ts" goes down one level and up two, ending beside the package like
  // "../escape.ts". "out-link/escape.ts" has no dots at all and leaves only through the link, so a
  // check of the text alone would accept it.
  for (const char* path : {"../escape.ts", "/tmp/escape.ts", "lib/../../escape.ts", "out-link/escape.ts", ""}) {
    auto st = write_local_file(server(), "tool", path, "x");
    EXPECT_FALSE(st) << path;
    if (!st) {
      EXPECT_THAT(st.error().message(), StartsWith("refusing to write ")) << path;
    }
  }
  // An error result is not enough; the two places that the link and the climbing paths lead to
  // must also be untouched.
  EXPECT_FALSE(fs::exists(dir.path() / "outside" / "escape.ts"));
  EXPECT_FALSE(fs::exists(server() / "packages" / "escape.ts"));
}

TEST(LocalPackageFiles, MediaTypesAndDeclarationFiles) {
  // Only the last extension counts, in any letter case: "archive.tar.gz" is looked up as gz, which
  // has no entry. A name that merely starts or ends with a dot has no extension and gets the
  // fallback type.
  const std::vector<std::pair<const char*, const char*>> types = {
      {"MAIN.TS", "application/typescript"}, {"style.CSS", "text/css"},
      {"archive.tar.gz", "application/octet-stream"}, {"Makefile", "application/octet-stream"},
      {"shader.wgsl", "text/plain"}, {"x.cts", "application/octet-stream"}, {"x.mts", "application/typescript"},
      {"lib/a.cjs", "application/javascript"}, {".gitignore", "application/octet-stream"},
      {"ends.", "application/octet-stream"}, {"img/logo.svg", "image/svg+xml"}, {"song.mp3", "audio/mpeg"},
  };
  for (const auto& [path, type] : types) EXPECT_EQ(media_type_for(path), type) << path;
  for (const char* yes : {"index.d.ts", "Types.D.MTS", "lib.d.cts", "a/b/c.d.ts"}) EXPECT_TRUE(is_declaration_file(yes)) << yes;
  // Something must stand before ".d.ts", so "d.ts" and ".d.ts" do not count, and the last part
  // must be a TypeScript extension.
  for (const char* no : {"d.ts", ".d.ts", "index.ts", "index.d.js", "x.d"}) EXPECT_FALSE(is_declaration_file(no)) << no;
}

}  // namespace
}  // namespace korvel::package_plan
