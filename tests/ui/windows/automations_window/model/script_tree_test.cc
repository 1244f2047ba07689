/*
 * Checks how scripts from three files become one tree of folders, and how that tree is searched
 * and changed. The loading tests write JSON into a temporary home and read it back with
 * `load_scripts`, which returns the tree, the errors and the entries it could not place. The
 * others build trees in memory. Folders and scripts share the same map and differ by the type held
 * in the value, so many checks pair a script with a folder of the same name.
 */
#include "ui/windows/automations_window/model/script_tree.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace korvel::ui::automations_window::model {
namespace {

config::AliasDefinition alias(std::string pattern, std::optional<std::string> package = std::nullopt) {
  config::AliasDefinition a;
  a.pattern = std::move(pattern);
  a.package = std::move(package);
  return a;
}

config::TriggerDefinition trigger(std::optional<std::string> package) {
  config::TriggerDefinition t;
  t.patterns = std::vector<std::string>{"^x$"};
  t.package = std::move(package);
  return t;
}

class ScriptTreeLoad : public test::TempHome {
 protected:
  // Writes srv/<kind>/<kind>.json under the home. A kind that a test does not put has no file,
  // which the loader must treat as empty and not as an error.
  void put(std::string_view kind, std::string_view text) {
    const auto dir = home() / "srv" / std::string(kind);
    std::filesystem::create_directories(dir);
    test::write_text_file(dir / (std::string(kind) + ".json"), text);
  }
};

TEST_F(ScriptTreeLoad, NoFilesGiveAnEmptyTreeAndNoErrors) {
  auto loaded = load_scripts(korvel_home(), "srv");
  EXPECT_TRUE(loaded.tree.empty());
  EXPECT_TRUE(loaded.errors->empty());
}

TEST_F(ScriptTreeLoad, ACorruptTriggerFileIsOneErrorAndTheOtherKindsLoad) {
  put("aliases", R"({"go": {"pattern": "^go$", "package": "a/b"}})");
  put("hotkeys", R"({"hk": {"key": "F1", "modifiers": []}})");
  put("triggers", "{not json");
  auto loaded = load_scripts(korvel_home(), "srv");
  // The broken file costs one error and none of the other kinds; the checks below need both
  // remaining files to have loaded.
  ASSERT_EQ(*loaded.errors, std::vector<std::string>{"Failed to parse triggers.json for server 'srv'"});
  EXPECT_TRUE(loaded.tree.contains("hk"));
  // The alias sits in a/b, both folders made for it.
  auto& a = std::get<Folder>(loaded.tree.at("a").value);
  auto& b = std::get<Folder>(a.entries.at("b").value);
  EXPECT_TRUE(b.entries.contains("go"));
  EXPECT_EQ(find_script_folder(loaded.tree, "go"), "a/b");
  // No folder means the top level here. The same answer could come from a missing script, but `hk`
  // was found in the tree above.
  EXPECT_EQ(find_script_folder(loaded.tree, "hk"), std::nullopt);
}

TEST_F(ScriptTreeLoad, EntriesTheTreeCannotPlaceAreKeptWithTheirReasons) {
  put("aliases", R"({"x": {"pattern": "^x$"}, "dup": {"pattern": "^d$"}})");
  put("triggers", R"({"t": {"pattern": "^t$", "package": "x/y"}, "dup": {"pattern": "^d$"}})");
  auto loaded = load_scripts(korvel_home(), "srv");
  // Two entries fail for different reasons. The trigger "dup" meets the alias of that name already
  // at the top level, and "t" wants folder x/y while "x" is an alias.
  ASSERT_EQ(loaded.unplaced.size(), 2U);
  EXPECT_EQ(loaded.unplaced[0].name, "dup");
  EXPECT_TRUE(std::holds_alternative<config::TriggerDefinition>(loaded.unplaced[0].script.value));
  EXPECT_EQ(loaded.unplaced[1].name, "t");
  EXPECT_EQ(loaded.unplaced[1].reason,
            "Trigger 't' is not in the list: Failed to load a script which belongs in 'x', which is not a folder");
  EXPECT_EQ(loaded.errors->size(), 2U);
  // The alias keeps the contested name, so the trigger that came later did not overwrite it.
  EXPECT_TRUE(std::holds_alternative<config::AliasDefinition>(loaded.tree.at("dup").value));
}

TEST(ScriptTree, MergeFoldersAddsEmptyFoldersButNotThroughAScript) {
  ScriptTree tree{{"x", Script{alias("^x$")}}};
  package_plan::FolderTree folders;
  // `operator[]` creates the missing child, so this line alone makes both "empty" and
  // "empty/inner".
  folders["empty"].children["inner"];
  folders["x"].children["y"];
  merge_folders(tree, folders);
  // Neither "x" nor "x/y" is listed: the script at "x" blocks the path, and it is neither replaced
  // nor turned into a folder.
  EXPECT_EQ(all_folder_paths(tree), (std::vector<std::string>{"empty", "empty/inner"}));
  EXPECT_TRUE(std::holds_alternative<config::AliasDefinition>(tree.at("x").value));
}

TEST(ScriptTree, LookupsWalkInNameOrderIntoFolders) {
  ScriptTree tree;
  (void)upsert_script_folder(tree, std::string("a/b"));
  // The folder already exists, so the call returns its entry map instead of making a second one.
  // `std::get` throws if the call gave its other result.
  std::get<ScriptTree*>(upsert_script_folder(tree, std::string("a/b")))->emplace("Go", Script{alias("^go$", "a/b")});
  tree.emplace("Zed", Script{trigger(std::nullopt)});

  // The two lookups differ on purpose. `script_exists` trims, ignores case and counts folders, so
  // " go " and "A" are taken; `find_script` wants the exact name of a script, so only "Go" is
  // found.
  struct Case {
    std::string_view name;
    bool exists;
    bool found;
  };
  for (const Case& c : {Case{" go ", true, false}, Case{"GO", true, false}, Case{"Go", true, true},
                        Case{"A", true, false} /* a folder's name counts */, Case{"zed", true, false},
                        Case{"nope", false, false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(script_exists(tree, c.name), c.exists);
    EXPECT_EQ(find_script(tree, c.name).has_value(), c.found);
  }
  // A folder is never what find_script returns.
  EXPECT_FALSE(find_script(tree, "a"));
  EXPECT_EQ(all_folder_paths(tree), (std::vector<std::string>{"a", "a/b"}));
}

// A key names one script: its folder and its name. A folder of that name,
// or the same name in another folder, is never what a key finds or removes.
TEST(ScriptTree, AKeyFindsAndRemovesOnlyTheScriptInItsFolder) {
  ScriptTree tree;
  // The name "heal" is used twice, for a script inside folder x and for a folder at the top, so a
  // lookup that ignored the folder or the type would pick the wrong one.
  std::get<ScriptTree*>(upsert_script_folder(tree, std::string("x")))->emplace("heal", Script{alias("^h$", "x")});
  std::get<ScriptTree*>(upsert_script_folder(tree, std::string("heal")))->emplace("cure", Script{alias("^c$", "heal")});
  struct Case {
    ScriptKey key;
    bool found;
  };
  for (const Case& c : {Case{{"heal", "x"}, true}, Case{{"heal", std::nullopt}, false} /* the folder */,
                        Case{{"heal", "heal"}, false}, Case{{"cure", "heal"}, true}, Case{{"cure", "x"}, false},
                        Case{{"x", std::nullopt}, false}}) {
    SCOPED_TRACE(c.key.name + " in " + c.key.folder.value_or("(top)"));
    // Removal changes the tree, so each row works on its own copy and the rows do not depend on
    // their order.
    ScriptTree copy = tree;
    EXPECT_EQ(find_script(copy, c.key) != nullptr, c.found);
    EXPECT_EQ(remove_script(copy, c.key), c.found);
    // The folders stay, whatever was removed.
    EXPECT_EQ(all_folder_paths(copy), (std::vector<std::string>{"heal", "x"}));
  }
  EXPECT_TRUE(script_name_taken(tree, " HEAL "));
  EXPECT_FALSE(script_name_taken(tree, "x")) << "a folder's name is not a script's";
}

TEST(ScriptTree, RehomeAndReprefixRewriteTheFolderPaths) {
  // The paths include near misses for "a": "ab" shares its first letter, and "x/a" has it as a
  // later segment. Neither lies inside folder "a".
  const std::vector<std::optional<std::string>> paths{std::nullopt, "a", "a/b", "ab", "x/a", "x/a/c"};
  auto tree_with = [&] {
    ScriptTree tree;
    // The scripts all sit at the top level under the names s0 to s5, whatever their path says.
    // Name order therefore equals the order of `paths`, and results can be compared by position.
    for (std::size_t i = 0; i < paths.size(); ++i) tree.emplace("s" + std::to_string(i), Script{alias("^", paths[i])});
    return tree;
  };
  auto packages = [&](const ScriptTree& tree) {
    std::vector<std::optional<std::string>> out;
    for (const auto& [name, s] : tree) out.push_back(*s.package());
    return out;
  };
  struct Case {
    std::variant<Rehome, Reprefix> change;
    std::vector<std::optional<std::string>> want;
  };
  // `Rehome` moves everything in or below a folder to that folder's parent and drops the rest of
  // the path, so "x/a/c" becomes "x" and "a/b" becomes no folder at all. `Reprefix` swaps the
  // leading part and keeps the rest, so "a/b" becomes "b/b".
  const Case cases[] = {
      {Rehome{"a"}, {std::nullopt, std::nullopt, std::nullopt, "ab", "x/a", "x/a/c"}},
      {Rehome{"x/a"}, {std::nullopt, "a", "a/b", "ab", "x", "x"}},
      {Reprefix{"a", "b"}, {std::nullopt, "b", "b/b", "ab", "x/a", "x/a/c"}},
  };
  for (const auto& c : cases) {
    auto tree = tree_with();
    for_each_script_mut(tree, c.change);
    EXPECT_EQ(packages(tree), c.want);
  }
  // A folder counts as inside itself, and a longer path must continue with a slash, so "a/b" is
  // inside "a" but "ab" is not.
  for (const auto& [path, inside] : std::vector<std::pair<std::optional<std::string>, bool>>{
           {"a", true}, {"a/b", true}, {"ab", false}, {"x/a", false}, {std::nullopt, false}}) {
    EXPECT_EQ(in_folder(path, "a"), inside) << path.value_or("(top)");
  }
}

}  // namespace
}  // namespace korvel::ui::automations_window::model
