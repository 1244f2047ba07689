/*
 * Checks the way between the script tree and a server's alias, hotkey and trigger files.
 * load_scripts splits the files into a tree and the entries it cannot place, files_of merges the
 * two into one map for each kind, and serialize_scripts writes them out. Results are compared with
 * the config writers and loaders, so both sides must agree on the format. A save that fails must
 * leave the earlier contents in place.
 */
#include "ui/windows/automations_window/model/saving.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace korvel::ui::automations_window::model {
namespace {

namespace fs = std::filesystem;

class ScriptSaving : public test::TempHome {
 protected:
  // The kind folders must exist beforehand: a save with one of them missing fails, as the failure
  // test shows.
  ScriptSaving() {
    for (auto kind : {"aliases", "hotkeys", "triggers"}) fs::create_directories(home() / "srv" / kind);
  }
  fs::path file(std::string_view kind) const {
    return home() / "srv" / std::string(kind) / (std::string(kind) + ".json");
  }
  // Raw text, not parsed entries, so a change in spacing alone is noticed too.
  std::string text(std::string_view kind) const { return test::read_text_file(file(kind)); }
};

TEST_F(ScriptSaving, AnAliasIsWrittenByteForByteAsTheWritersWriteIt) {
  config::AliasDefinition go;
  go.pattern = "^go (.*)$";
  go.script = "north";
  go.package = "a/b";
  ScriptTree tree;
  // The folder path matches the alias's package, "a/b", so the alias loaded at the end equals the
  // one put in.
  std::get<ScriptTree*>(upsert_script_folder(tree, std::string("a/b")))->emplace("go", Script{go});
  std::get<ScriptTree*>(upsert_script_folder(tree, std::string("empty")));

  // No value means the save succeeded; otherwise it holds the error text.
  ASSERT_EQ(serialize_scripts(korvel_home(), "srv", tree, {}), std::nullopt);
  EXPECT_EQ(text("aliases"), *config::write_aliases({{"go", go}}));
  EXPECT_EQ(text("hotkeys"), *config::write_hotkeys({}));
  EXPECT_EQ(text("triggers"), *config::write_triggers({}));
  EXPECT_EQ(config::load_aliases(korvel_home(), "srv")->at("go"), go);
}

TEST_F(ScriptSaving, EntriesTheTreeCouldNotHoldAreWrittenBackAsTheyWere) {
  // Two clashes: x is a script here but a folder in the trigger's path x/y, and dup is both an
  // alias and a trigger. One entry of each pair finds no place, hence two unplaced.
  test::write_text_file(file("aliases"), R"({"x": {"pattern": "^x$"}, "dup": {"pattern": "^a$"}})");
  test::write_text_file(file("triggers"),
                        R"({"t": {"pattern": "^t$", "package": "x/y"}, "dup": {"pattern": "^d$"}})");
  const auto before = config::load_triggers(korvel_home(), "srv");
  auto loaded = load_scripts(korvel_home(), "srv");
  ASSERT_EQ(loaded.unplaced.size(), 2U);

  ASSERT_EQ(serialize_scripts(korvel_home(), "srv", loaded.tree, loaded.unplaced), std::nullopt);
  EXPECT_EQ(config::load_triggers(korvel_home(), "srv"), before);
  // A script the tree now holds under that kind and name wins.
  config::TriggerDefinition fresh;
  fresh.patterns = std::vector<std::string>{"^new$"};
  auto maps = files_of(ScriptTree{{"t", Script{fresh}}}, loaded.unplaced);
  EXPECT_EQ(maps.triggers.at("t"), fresh);
  EXPECT_EQ(maps.triggers.at("dup").patterns, (std::vector<std::string>{"^d$"}));
}

TEST_F(ScriptSaving, AFailureLeavesEveryFileAsItWas) {
  // The trailing spaces would be lost if the file were parsed and written anew, so the check below
  // asks for the very same bytes.
  test::write_text_file(file("aliases"), "{\"old\": {\"pattern\": \"^o$\"}}  ");
  test::write_text_file(file("hotkeys"), "{}");
  config::AliasDefinition fresh;
  fresh.pattern = "^n$";
  const ScriptTree tree{{"n", Script{fresh}}};

  struct Case {
    const char* name;
    std::function<void()> breaks;
    std::string_view begins;
  };
  // The order matters: the loop repairs the hotkeys folder after each case but does not remove the
  // triggers link, so that case comes last.
  const Case cases[] = {
      // Found by the check, before anything is written.
      {"a missing kind folder", [&] { fs::remove_all(home() / "srv" / "hotkeys"); }, "Failed to save hotkeys: "},
      // Found only by the last writer: the earlier files are put back.
      {"an unwritable triggers file",
       [&] { fs::create_symlink(home() / "nowhere" / "triggers.json", file("triggers")); },
       "Failed to save triggers: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.breaks();
    auto failed = serialize_scripts(korvel_home(), "srv", tree, {});
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->starts_with(c.begins)) << *failed;
    EXPECT_EQ(text("aliases"), "{\"old\": {\"pattern\": \"^o$\"}}  ");
    fs::create_directories(home() / "srv" / "hotkeys");
    test::write_text_file(file("hotkeys"), "{}");
  }
}

}  // namespace
}  // namespace korvel::ui::automations_window::model
