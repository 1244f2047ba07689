/*
 * Checks how a module is found in a resolved package: a requested subpath or the manifest's entry
 * is expanded into an ordered list of candidate names, and the first one that names a module wins.
 * The tests look at that list, then at whole lookups on small packages built in memory, and last
 * at entries that point outside the package and are refused.
 */
#include "script/package/resolved_package.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvel::script::package {
namespace {

TEST(SubpathCandidates, TriesExtensionsThenIndexThenMod) {
  const auto lib = subpath_candidates("lib//");
  // The sixteen are the bare name, five extensions added to it, five index files and five mod
  // files: 1 + 3 * 5. That puts "lib/index.ts" at position 6 and "lib/mod.json" last.
  ASSERT_EQ(lib.size(), 16u);
  EXPECT_EQ(lib.front(), "lib");
  EXPECT_EQ(lib[1], "lib.ts");
  EXPECT_EQ(lib[6], "lib/index.ts");
  EXPECT_EQ(lib.back(), "lib/mod.json");
  // A name that already ends in a known extension is its own sole candidate. The match is by exact
  // case, so "x.TS" gets the full list, and so does "x.mjs", whose ending is not a known one.
  EXPECT_EQ(subpath_candidates("lib.ts/"), std::vector<std::string>{"lib.ts"});
  EXPECT_EQ(subpath_candidates("x.TS").size(), 16u);
  const auto mjs = subpath_candidates("x.mjs");
  ASSERT_EQ(mjs.size(), 16u);
  EXPECT_EQ(mjs[1], "x.mjs.ts");
  EXPECT_EQ(subpath_candidates("/abs").front(), "/abs");  // a leading '/' stays
}

ResolvedPackage package_of(std::vector<std::string> subpaths, std::optional<std::string> entry = std::nullopt) {
  ResolvedPackage p;
  p.owner = "guild";
  p.package = "prompt";
  p.version = "1.0.0";
  p.manifest.version = "1.0.0";
  p.manifest.entry = std::move(entry);
  for (auto& s : subpaths) p.modules.push_back({std::move(s), "//"});
  return p;
}

TEST(ResolvedPackage, ResolvesTheFirstCandidateThatNamesAModule) {
  struct Row {
    std::vector<std::string> modules;
    std::optional<std::string> entry;
    std::optional<std::string> subpath;
    const char* found;  // nullptr: not found
  };
  // The order of candidates decides, not the order of modules: index.ts wins although index.js is
  // listed first. Any index file comes before mod.ts, and lib.json before lib/index.tsx, because
  // added extensions are tried ahead of folders.
  const Row rows[] = {
      {{"index.js", "index.ts"}, std::nullopt, std::nullopt, "index.ts"},
      {{"mod.ts", "index.json"}, std::nullopt, std::nullopt, "index.json"},
      {{"main", "main.ts"}, "main", std::nullopt, "main"},
      {{"main.js", "index.ts"}, "main", std::nullopt, "main.js"},
      {{"index.ts"}, "main", std::nullopt, nullptr},  // a named entry never falls back to index
      {{"lib/index.tsx", "lib.json"}, std::nullopt, "lib/", "lib.json"},
      {{"lib/mod.ts"}, std::nullopt, "lib", "lib/mod.ts"},
      {{"lib.ts/index.ts"}, std::nullopt, "lib.ts", nullptr},
  };
  for (const auto& row : rows) {
    const auto p = package_of(row.modules, row.entry);
    auto found = p.resolve_module(row.subpath);
    if (row.found) {
      ASSERT_TRUE(found) << row.subpath.value_or("<entry>") << ": " << found.error().message();
      EXPECT_EQ((*found)->subpath, row.found);
    } else {
      EXPECT_FALSE(found) << row.subpath.value_or("<entry>");
    }
  }
  auto missing = package_of({"index.ts"}, "main").resolve_module(std::nullopt);
  ASSERT_FALSE(missing);
  // Without a subpath the message says "<entry>" rather than the entry's name. A requested subpath
  // is quoted as it was written, with its trailing slash.
  EXPECT_EQ(missing.error().message(), "package prompt has no module for <entry>");
  auto missing_sub = package_of({}).resolve_module("lib/");
  ASSERT_FALSE(missing_sub);
  EXPECT_EQ(missing_sub.error().message(), "package prompt has no module for lib/");
}

// An entry names a module of its own package or none: one that climbs out
// is refused before any module is looked for, even one that would match.
TEST(ResolvedPackage, AnEntryOutsideThePackageIsRefusedInWords) {
  struct Row {
    const char* entry;
    bool outside;
  };
  // What counts is whether the path ever climbs above its start. "src/../index.ts" goes one level
  // down and back to zero, "src/../../x.ts" goes one further and is outside. Backslashes separate
  // segments as well, and a leading slash or a drive letter is outside at once.
  const Row rows[] = {
      {"index.ts", false},  {"src/../index.ts", false}, {"./lib/main.ts", false},
      {"../index.ts", true}, {"src/../../x.ts", true},  {"/index.ts", true},
      {"\\share\\x.ts", true}, {"C:\\x.ts", true},   {"lib\\..\\..\\x.ts", true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(entry_outside_problem(row.entry).has_value(), row.outside) << row.entry;
  }
  auto refused = package_of({"../index.ts", "index.ts"}, "../index.ts").resolve_module(std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "package prompt: the entry file ../index.ts lies outside the package");
}

}  // namespace
}  // namespace korvel::script::package
