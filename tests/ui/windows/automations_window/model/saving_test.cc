#include "ui/windows/automations_window/model/saving.h"

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace korvel::ui::automations_window::model {
namespace {

namespace fs = std::filesystem;

config::AliasDefinition alias(std::string pattern, std::optional<std::string> folder = std::nullopt) {
  config::AliasDefinition a;
  a.pattern = std::move(pattern);
  a.package = std::move(folder);
  return a;
}

class ScriptSaving : public test::TempHome {
 protected:
  ScriptSaving() {
    for (auto kind : {"aliases", "hotkeys", "triggers"}) fs::create_directories(home() / "srv" / kind);
  }
  fs::path file(std::string_view kind) const {
    return home() / "srv" / std::string(kind) / (std::string(kind) + ".json");
  }
  std::string text(std::string_view kind) const { return test::read_text_file(file(kind)); }
};

TEST_F(ScriptSaving, AnAliasIsWrittenByteForByteAsTheWritersWriteItAndOnlyItsFileIsTouched) {
  const auto go = alias("^go (.*)$", "a/b");
  const auto saved = save_change(korvel_home(), "srv", {edit::Put{"go", Script{go}, true}});
  ASSERT_EQ(saved.error, std::nullopt);
  EXPECT_EQ(text("aliases"), *config::write_aliases({{"go", go}}));
  EXPECT_FALSE(fs::exists(file("hotkeys")));
  EXPECT_FALSE(fs::exists(file("triggers")));
  ASSERT_TRUE(saved.files);
  EXPECT_EQ(saved.files->aliases.at("go"), go);
}

// What another writer stored after the window read the files stays: the
// change lands on the files as they are when it is saved.
TEST_F(ScriptSaving, AChangeLandsOnWhatTheFilesHoldNow) {
  ASSERT_TRUE(config::save_aliases(korvel_home(), "srv", {{"old", alias("^o$")}, {"theirs", alias("^t$")}}));
  config::TriggerDefinition hurt;
  hurt.patterns = std::vector<std::string>{"hurt"};
  ASSERT_TRUE(config::save_triggers(korvel_home(), "srv", {{"hurt", hurt}}));
  const auto saved = save_change(
      korvel_home(), "srv",
      {edit::Remove{ScriptKind::Alias, "old"}, edit::Put{"mine", Script{alias("^m$", "f")}, true},
       Reprefix{"f", "g"}});
  ASSERT_EQ(saved.error, std::nullopt);
  auto aliases = config::load_aliases(korvel_home(), "srv");
  ASSERT_TRUE(aliases);
  EXPECT_EQ(*aliases, (config::AliasMap{{"mine", alias("^m$", "g")}, {"theirs", alias("^t$")}}));
  EXPECT_EQ(config::load_triggers(korvel_home(), "srv")->at("hurt"), hurt);
}

TEST_F(ScriptSaving, ANewNameTakenInTheFilesOrAFileThatDoesNotLoadIsRefusedAndNothingIsWritten) {
  ASSERT_TRUE(config::save_aliases(korvel_home(), "srv", {{"Heal", alias("^h$")}}));
  const std::string before = text("aliases");
  config::TriggerDefinition t;
  t.patterns = std::vector<std::string>{"x"};
  // The name of a script of another kind counts too, as in the editor.
  auto taken = save_change(korvel_home(), "srv", {edit::Put{" heal", Script{t}, true}});
  EXPECT_EQ(taken.error, std::string(kNameInUse));
  EXPECT_FALSE(fs::exists(file("triggers")));
  // Not fresh: the window replaces its own script of that name.
  EXPECT_EQ(save_change(korvel_home(), "srv", {edit::Put{"Heal", Script{alias("^H$")}, false}}).error, std::nullopt);

  test::write_text_file(file("hotkeys"), "{not json");
  auto unreadable = save_change(korvel_home(), "srv", {edit::Put{"t", Script{t}, true}});
  ASSERT_TRUE(unreadable.error);
  EXPECT_EQ(*unreadable.error, "Failed to save hotkeys: Failed to parse hotkeys.json for server 'srv'");
  EXPECT_FALSE(unreadable.files);
  EXPECT_EQ(text("hotkeys"), "{not json");
  EXPECT_FALSE(fs::exists(file("triggers")));
  EXPECT_NE(text("aliases"), before);  // from the save that was allowed
}

// Entries the tree could not hold (a name taken in its folder, a path
// through a script) are in the files, and a change leaves them there.
TEST_F(ScriptSaving, EntriesTheTreeCouldNotHoldStayInTheFiles) {
  test::write_text_file(file("aliases"), R"({"x": {"pattern": "^x$"}, "dup": {"pattern": "^a$"}})");
  test::write_text_file(file("triggers"),
                        R"({"t": {"pattern": "^t$", "package": "x/y"}, "dup": {"pattern": "^d$"}})");
  const auto before = config::load_triggers(korvel_home(), "srv");
  auto loaded = load_scripts(korvel_home(), "srv");
  ASSERT_EQ(loaded.unplaced.size(), 2U);
  EXPECT_EQ(files_of(loaded.tree, loaded.unplaced).triggers, *before);

  ASSERT_EQ(save_change(korvel_home(), "srv", {edit::Put{"n", Script{alias("^n$")}, true}}).error, std::nullopt);
  EXPECT_EQ(config::load_triggers(korvel_home(), "srv"), before);
}

TEST_F(ScriptSaving, AFailureLeavesEveryFileAsItWas) {
  test::write_text_file(file("aliases"), "{\"old\": {\"pattern\": \"^o$\"}}  ");
  test::write_text_file(file("hotkeys"), "{}");
  config::TriggerDefinition t;
  t.patterns = std::vector<std::string>{"x"};
  config::HotkeyDefinition h;
  h.key = "F1";
  const ScriptChange change{edit::Put{"n", Script{alias("^n$")}, true}, edit::Put{"h", Script{h}, true},
                            edit::Put{"t", Script{t}, true}};

  struct Case {
    const char* name;
    std::function<void()> breaks;
    std::string_view begins;
  };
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
    auto failed = save_change(korvel_home(), "srv", change);
    ASSERT_TRUE(failed.error);
    EXPECT_TRUE(failed.error->starts_with(c.begins)) << *failed.error;
    EXPECT_EQ(text("aliases"), "{\"old\": {\"pattern\": \"^o$\"}}  ");
    fs::create_directories(home() / "srv" / "hotkeys");
    test::write_text_file(file("hotkeys"), "{}");
  }
}

}  // namespace
}  // namespace korvel::ui::automations_window::model
