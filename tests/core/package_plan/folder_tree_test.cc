// The automation folder tree of a server: its file, the effective switch of
// a folder path, detaching a folder with its subtree, and listing paths.

#include "core/package_plan/folder_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace korvel::package_plan {
namespace {

using ::testing::StartsWith;

// The top level repeats the name "plain" and gives it an unknown key "x"; both are accepted here,
// and the tests below see one "plain" folder that is switched off. "heal" and "Heal" differ only
// in case and are two separate folders.
FolderTree sample() {
  auto tree = parse_folder_tree(R"({
    "combat": {"enabled": true, "children": {"heal": {}, "Heal": {"enabled": false}}},
    "off": {"enabled": false, "children": {"deep": {"enabled": true}}},
    "plain": {"x": 1},
    "plain": {"enabled": false}
  })");
  // An ASSERT macro cannot be used in a function that returns a value, so a failed parse is
  // recorded here and an empty tree goes back to the caller.
  EXPECT_TRUE(tree) << tree.error().full();
  return tree ? *tree : FolderTree{};
}

TEST(FolderTree, AFolderIsOnUnlessItOrAFolderAboveItIsSwitchedOff) {
  const FolderTree tree = sample();
  // Empty segments are dropped, so "//combat//heal/" is "combat/heal". "off/deep" has its own
  // switch on and still counts as off because of "off". A folder that does not exist switches
  // nothing off: "missing" is on, while "off/missing" is off through its parent.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"", true},           {"/", true},          {"combat", true},       {"combat/heal", true},
      {"//combat//heal/", true}, {"combat/Heal", false}, {"off", false},      {"off/deep", false},
      {"plain", false},     {"missing", true},    {"combat/missing", true},
      {"off/missing", false},
  };
  for (const auto& [path, on] : cases) EXPECT_EQ(is_package_effectively_enabled(path, tree), on) << path;
  EXPECT_TRUE(is_package_effectively_enabled("a", {}));
}

TEST(FolderTree, ReadingRefusesRepeatedKeysAndTrailingText) {
  // A repeated key inside one folder's object is refused, unlike the repeated folder name in
  // sample(). The empty string is refused too, so an empty file is not an empty tree; that would
  // be "{}".
  for (const char* text : {R"({"a": {"enabled": true, "enabled": false}})", R"({"a": {}} x)", "",
                           R"({"a": {"enabled": 1}})"}) {
    EXPECT_FALSE(parse_folder_tree(text)) << text;
  }
  // Each round opens two objects, so the text nests 64 * 2 + 1 = 129 deep. The braces balance,
  // which leaves the depth as the only reason to refuse it.
  std::string deep;
  for (int i = 0; i < 64; ++i) deep += "{\"a\": {\"children\": ";
  deep += "{}";
  for (int i = 0; i < 64; ++i) deep += "}}";
  auto refused = parse_folder_tree(deep);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().full(), ::testing::HasSubstr("recursion limit exceeded"));
}

TEST(FolderTree, DetachTakesTheSubtreeWhateverItsParentsSwitch) {
  FolderTree tree = sample();
  // The path is split as in the switch lookup, so the doubled and trailing slashes do not matter.
  // The detached node keeps its own switch, on, and does not take over the "off" of its parent.
  auto deep = detach_folder(tree, "off//deep/");
  ASSERT_TRUE(deep);
  EXPECT_TRUE(deep->enabled);
  EXPECT_TRUE(tree.at("off").children.empty());
  // Three failures follow: a missing leaf, a missing parent, and a path with no segments, which
  // names no folder. The copy shows that none of them changes the tree, not even by creating a
  // folder on the way.
  const FolderTree before = tree;
  EXPECT_FALSE(detach_folder(tree, "combat/nope"));
  EXPECT_FALSE(detach_folder(tree, "nope/heal"));
  EXPECT_FALSE(detach_folder(tree, "/"));
  EXPECT_EQ(tree, before);
  auto combat = detach_folder(tree, "combat");
  ASSERT_TRUE(combat);
  EXPECT_EQ(combat->children.size(), 2u);
}

TEST(FolderTree, PathsComeBeforeTheirSubfolders) {
  const auto paths = collect_folder_paths(sample());
  // For a path that is not listed this gives paths.size(), so a missing parent fails the
  // comparisons below.
  const auto at = [&](const std::string& p) { return std::find(paths.begin(), paths.end(), p) - paths.begin(); };
  // These are combat with its two children, off with its one, and plain, counted once although the
  // text names it twice.
  EXPECT_EQ(paths.size(), 6u);
  EXPECT_LT(at("combat"), at("combat/heal"));
  EXPECT_LT(at("off"), at("off/deep"));
}

class FolderTreeFileTest : public test::TempHome {};

TEST_F(FolderTreeFileTest, SavesAndLoadsBackTheSameTree) {
  // A server without a packages.json has an empty tree; that is no error.
  auto empty = load_packages(korvel_home(), "srv");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  // Saving does not create the server's directory, so a wrong server name leaves nothing on disk.
  auto missing_dir = save_packages(korvel_home(), "srv", sample());
  ASSERT_FALSE(missing_dir);
  EXPECT_THAT(missing_dir.error().message(), StartsWith("Server directory not found or not a directory: "));
  EXPECT_FALSE(std::filesystem::exists(home() / "srv"));

  std::filesystem::create_directories(home() / "srv");
  ASSERT_TRUE(save_packages(korvel_home(), "srv", {{"a", PackageNode{}}}));
  // The exact text is checked: both fields are written even at their default values, with two
  // spaces of indent and no newline at the end.
  EXPECT_EQ(test::read_text_file(home() / "srv" / "packages.json"),
            "{\n  \"a\": {\n    \"enabled\": true,\n    \"children\": {}\n  }\n}");
  ASSERT_TRUE(save_packages(korvel_home(), "srv", sample()));
  auto loaded = load_packages(korvel_home(), "srv");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, sample());

  // An array is valid JSON but not a map of folders, so it must be reported rather than loaded as
  // an empty tree.
  test::write_text_file(home() / "srv" / "packages.json", "[]");
  auto bad = load_packages(korvel_home(), "srv");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Failed to parse packages.json for server 'srv'");
}

TEST_F(FolderTreeFileTest, AnUnreadableFileIsKeptAsideBeforeASaveReplacesIt) {
  std::filesystem::create_directories(home() / "srv");
  const auto path = home() / "srv" / "packages.json";
  // The text breaks off inside "true", like a file that was only partly written. The save still
  // succeeds, and the old bytes must survive unchanged under the .bad name.
  test::write_text_file(path, "{\"a\": {\"enabled\": tru");
  ASSERT_TRUE(save_packages(korvel_home(), "srv", {{"b", PackageNode{}}}));
  EXPECT_EQ(test::read_text_file(home() / "srv" / "packages.json.bad"), "{\"a\": {\"enabled\": tru");
  // A good file is simply replaced, with no copy.
  ASSERT_TRUE(save_packages(korvel_home(), "srv", {}));
  // The first save already took the name .bad, so a second copy is looked for under the numbered
  // name.
  EXPECT_FALSE(std::filesystem::exists(home() / "srv" / "packages.json.bad.1"));
}

}  // namespace
}  // namespace korvel::package_plan
