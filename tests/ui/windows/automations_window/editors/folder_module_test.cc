// The folder and module editors over real files: the two folder stores
// kept in step, failures shown and undone, module files kept inside their
// folder and never written over.

#include <filesystem>

#include "core/config/alias_file.h"
#include "core/package_plan/folder_tree.h"
#include "ui/windows/automations_window/window_fixture.h"

namespace korvel::ui::automations_window {
namespace {

namespace fs = std::filesystem;
using Folders = AutomationsWindowTest;

// Runs the folder and module editors against a real server folder and checks what they leave in
// the state and on disk. A folder's name lives in two places, the folder file and the package of
// each script, so the rename and delete tests read both back. Failures are provoked by breaking a
// file or removing a directory, after which the old state must still stand. The pane helpers throw
// when another pane is open, so a test cannot read the wrong editor.
const pane::FolderEditor& folder_pane(const State& w) { return std::get<pane::FolderEditor>(w.pane); }

TEST_F(Folders, ThePathFieldIsCleanedOrRefused) {
  struct Case {
    std::string typed;
    std::optional<std::string> error;
    std::string created;
  };
  // Blanks alone count as empty, and an empty segment in the middle is refused. Slashes at the
  // ends and blanks around a segment are dropped, so "/combat/ heal /" becomes "combat/heal".
  for (const auto& c : {Case{"  ", "Folder name cannot be empty", ""},
                        Case{"a//b", "Folder path cannot contain empty segments", ""},
                        Case{"/combat/ heal /", std::nullopt, "combat/heal"}}) {
    SCOPED_TRACE(c.typed);
    (void)update(w, message::NewFolder{});
    (void)update(w, message::FolderNameChanged{c.typed});
    (void)settle(message::SaveFolder{});
    EXPECT_EQ(folder_pane(w).error, c.error);
    // A refused path creates nothing, so the checks below hold only for the last case.
    if (c.error) continue;
    EXPECT_EQ(folder_pane(w).path, c.created);
    EXPECT_EQ(w.toast, "Folder created.");
    auto stored = package_plan::load_packages(korvel_home(), "srv");
    ASSERT_TRUE(stored);
    // The parent "combat" did not exist either and is made along with "heal".
    EXPECT_TRUE(stored->at("combat").children.contains("heal"));
  }
}

TEST_F(Folders, NewFolderBelowTheSelectedItemsFolder) {
  put("k", alias("^k$", "combat"));
  w.selection = selection::Script{{"k", "combat"}};
  (void)update(w, message::NewFolder{});
  // The field starts with the parent and a slash, ready for the new folder's own name.
  EXPECT_EQ(folder_pane(w).name, "combat/");
}

// Leaves the rename of "combat" to "fight" typed but not saved, so each test can save it under its
// own conditions. "combatlog" only shares its first letters with "combat", and "heal" is switched
// off to show whether switches survive the move.
class FolderRename : public Folders {
 protected:
  FolderRename() {
    put("hit", alias("^hit$", "combat"));
    put("heal", alias("^heal$", "combat/heal"));
    put("log", alias("^log$", "combatlog"));
    w.folder_tree["combat"].children["heal"].enabled = false;
    w.folder_tree["combatlog"];
    // save_folder_tree returns an error if there is one, so false means that the file was written.
    EXPECT_FALSE(save_folder_tree(w));
    (void)settle(message::OpenScript{{"hit", "combat"}});
    (void)settle(message::SaveOpen{});
    (void)update(w, message::OpenFolder{"combat"});
    (void)update(w, message::FolderNameChanged{"fight"});
  }
};

TEST_F(FolderRename, MovesTheFolderWithEverythingBelowItButNotLookalikes) {
  ASSERT_EQ(settle(message::SaveFolder{}).size(), 1U);
  EXPECT_EQ(folder_pane(w).error, std::nullopt);
  const auto aliases = config::load_aliases(korvel_home(), "srv");
  // Only whole path segments are replaced: "combat/heal" becomes "fight/heal", while "combatlog"
  // is a different folder and stays.
  EXPECT_EQ(aliases->at("hit").package, "fight");
  EXPECT_EQ(aliases->at("heal").package, "fight/heal");
  EXPECT_EQ(aliases->at("log").package, "combatlog");
  const auto folders = package_plan::load_packages(korvel_home(), "srv");
  EXPECT_FALSE(folders->contains("combat"));
  EXPECT_FALSE(folders->at("fight").children.at("heal").enabled);  // the subtree moved with its switches
  EXPECT_TRUE(folders->contains("combatlog"));
}

TEST_F(FolderRename, AFailedScriptWritePutsTheFolderFileBack) {
  // Both are copied before the save, because the rename touches the folder file as well as the
  // scripts and has to be undone in both.
  const auto folders_before = test::read_text_file(home() / "srv" / "packages.json");
  const auto tree_before = w.scripts;
  // An aliases file that does not load is never written over.
  test::write_text_file(file("aliases"), "{broken");
  EXPECT_TRUE(settle(message::SaveFolder{}).empty());
  ASSERT_TRUE(folder_pane(w).error);
  // The message is built in layers: the outer part comes from the folder editor, the inner one
  // names the file that failed.
  EXPECT_TRUE(folder_pane(w).error->starts_with("Failed to save scripts: Failed to save aliases: "))
      << *folder_pane(w).error;
  EXPECT_EQ(test::read_text_file(file("aliases")), "{broken");
  // Were "fight" left here while the aliases still name "combat", the two stores would disagree.
  EXPECT_EQ(test::read_text_file(home() / "srv" / "packages.json"), folders_before);
  EXPECT_EQ(w.scripts, tree_before);
  // The pane still points to the old path, so another save would again start from "combat".
  EXPECT_EQ(folder_pane(w).path, "combat");
}

TEST_F(Folders, DeletingAFolderKeepingItsItemsMovesThemToTheParent) {
  // "one" lies in the folder to be deleted, "two" one level below it, and "three" already in the
  // parent.
  put("one", alias("^1$", "a/b"));
  put("two", alias("^2$", "a/b/x"));
  put("three", alias("^3$", "a"));
  w.folder_tree["a"].children["b"].children["x"];
  EXPECT_FALSE(save_folder_tree(w));
  (void)update(w, message::OpenFolder{"a/b"});
  (void)update(w, message::AskDeleteFolder{});
  // false keeps the items. Those from "a/b/x" also go straight to "a", not to "a/x", because the
  // whole subtree is removed.
  ASSERT_EQ(settle(message::DeleteFolder{false}).size(), 1U);
  const auto aliases = config::load_aliases(korvel_home(), "srv");
  for (auto name : {"one", "two", "three"}) EXPECT_EQ(aliases->at(name).package, "a") << name;
  EXPECT_TRUE(package_plan::load_packages(korvel_home(), "srv")->at("a").children.empty());
  EXPECT_FALSE(w.confirm_delete);
  EXPECT_TRUE(std::holds_alternative<pane::Dashboard>(w.pane));
}

TEST_F(Folders, AFailedSwitchIsShownAndUndone) {
  w.folder_tree["loot"];
  (void)update(w, message::OpenFolder{"loot"});
  // Without the server's folder the switch cannot be written.
  fs::remove_all(home() / "srv");
  EXPECT_TRUE(settle(message::ToggleOpenEnabled{}).empty());
  ASSERT_TRUE(folder_pane(w).error);
  EXPECT_TRUE(folder_pane(w).error->starts_with("Failed to save folders: "));
  // The switch is held in the pane and in the tree, and both must return to on.
  EXPECT_TRUE(folder_pane(w).enabled);
  EXPECT_TRUE(w.folder_tree.at("loot").enabled);
}

using Modules = AutomationsWindowTest;

const pane::ModuleEditor& module_pane(const State& w) { return std::get<pane::ModuleEditor>(w.pane); }

TEST_F(Modules, NamesAreCheckedAndTheFileStaysInsideTheModulesFolder) {
  fs::create_directories(home() / "srv" / "modules");
  fs::create_directories(home() / "elsewhere");
  // "out" lies in the modules folder but leads to a directory beside it. Its name has nothing
  // wrong with it, so only a check of the resolved path can refuse "out/x.ts".
  fs::create_directory_symlink(home() / "elsewhere", home() / "srv" / "modules" / "out");
  struct Case {
    std::string name;
    std::string error;
  };
  // The first four are refused by their names alone, the last by where its path ends up.
  for (const auto& c : {Case{" ", "Module name cannot be empty"}, Case{"/etc/x.ts", "Module name cannot start with '/'"},
                        Case{"lib//x.ts", "Module path cannot contain empty segments"},
                        Case{"lib/../../x.ts", "Module path cannot contain '.' or '..' segments"},
                        Case{"out/x.ts", "Failed to create module: the path leads outside the modules folder"}}) {
    SCOPED_TRACE(c.name);
    (void)update(w, message::NewModule{});
    (void)update(w, message::ModuleNameChanged{c.name});
    EXPECT_TRUE(settle(message::CreateModule{}).empty());
    EXPECT_EQ(module_pane(w).error, c.error);
  }
  // The refusal must come before any write, so nothing may have appeared behind the link.
  EXPECT_TRUE(fs::is_empty(home() / "elsewhere"));

  (void)update(w, message::NewModule{});
  (void)update(w, message::ModuleNameChanged{"lib/util.ts"});
  // "lib" does not exist yet and is created together with the file.
  ASSERT_EQ(settle(message::CreateModule{}).size(), 1U);
  EXPECT_EQ(test::read_text_file(home() / "srv" / "modules" / "lib" / "util.ts"),
            "// A local module: shared helpers for every profile of this server.\n");
  EXPECT_EQ(w.toast, "Created module lib/util.ts.");
  ASSERT_EQ(w.modules.size(), 1U);  // listed again
}

TEST_F(Modules, AnExistingFileIsNeverReplaced) {
  test::write_text_file(home() / "srv" / "modules" / "util.ts", "export const keep = 1;\n");
  (void)update(w, message::NewModule{});
  (void)update(w, message::ModuleNameChanged{"util.ts"});
  EXPECT_TRUE(settle(message::CreateModule{}).empty());
  ASSERT_TRUE(module_pane(w).error);
  // The error alone would not prove this: the old content must still be there, not the starter
  // text of a new module.
  EXPECT_EQ(test::read_text_file(home() / "srv" / "modules" / "util.ts"), "export const keep = 1;\n");
}

TEST_F(Modules, ASaveFailureIsShownAndTheModuleStaysUnsaved) {
  test::write_text_file(home() / "srv" / "modules" / "util.ts", "a\n");
  (void)settle(message::LoadModules{});
  (void)update(w, message::OpenModule{"util.ts"});
  // The modules are listed before the open, and this makes sure that the editor is really there
  // before its text is read.
  ASSERT_TRUE(std::holds_alternative<pane::ModuleEditor>(w.pane));
  EXPECT_EQ(w.code.text, "a\n");
  (void)update(w, message::CodeEdited{{EditorAction::Kind::Insert, "b", 0, 0}});
  // With the folder gone the save fails, and the edit stays marked as unsaved so that it can be
  // tried again.
  fs::remove_all(home() / "srv" / "modules");
  EXPECT_TRUE(settle(message::SaveModule{}).empty());
  ASSERT_TRUE(module_pane(w).error);
  EXPECT_TRUE(module_pane(w).error->starts_with("Failed to save module: "));
  EXPECT_TRUE(w.editor_dirty);

  fs::create_directories(home() / "srv" / "modules");
  ASSERT_EQ(settle(message::SaveModule{}).size(), 1U);
  EXPECT_FALSE(w.editor_dirty);
  EXPECT_EQ(w.toast, "Saved module.");
  EXPECT_EQ(test::read_text_file(home() / "srv" / "modules" / "util.ts"), "ba\n");
}

}  // namespace
}  // namespace korvel::ui::automations_window
