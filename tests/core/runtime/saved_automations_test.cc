/*
 * Checks what load_automation_actions makes of the JSON files saved for a server: a list of
 * runtime actions with hotkeys first, then triggers, then aliases, and styled echoes that warn
 * about whatever could not be used. Tests write files under a temporary home, load them, and pick
 * actions out of the list by type. Within a kind the actions come sorted by name, not in file
 * order, and the expected lists rely on that.
 */
#include "core/runtime/saved_automations.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/package_plan/lock.h"
#include "support/temp_home.h"

namespace korvel::runtime {
namespace {

class SavedAutomationsTest : public test::TempHome {
 protected:
  void write(const char* kind, const char* json) {
    // The kind names both the folder and the file: "hotkeys" goes to srv/hotkeys/hotkeys.json.
    test::write_text_file(home() / "srv" / kind / (std::string(kind) + ".json"), json);
  }
};

TEST_F(SavedAutomationsTest, HotkeysThenTriggersThenAliasesAllOwnedByTheUser) {
  write("hotkeys", R"({"a": {"key": "F1", "modifiers": []}, "b": {"key": "F2", "modifiers": []}})");
  write("triggers", R"({"t1": {"patterns": ["x"]}, "t2": {"patterns": ["y"]}, "t3": {"patterns": ["z"], "enabled": false}})");
  write("aliases", R"({"k": {"pattern": "^k$", "script": "kill"}})");
  auto actions = load_automation_actions(korvel_home(), "srv");
  // Two hotkeys, three triggers and one alias. The disabled t3 is counted, since being disabled is
  // carried in its definition and does not drop the action.
  ASSERT_EQ(actions.size(), 6u);
  std::vector<std::string> names;
  for (const auto& a : actions) names.emplace_back(a.name());
  EXPECT_EQ(names, (std::vector<std::string>{"AddHotkey", "AddHotkey", "AddTrigger", "AddTrigger", "AddTrigger",
                                             "AddAlias"}));
  // Two hotkeys and two triggers come before it, so t3 sits at index 4.
  auto* t3 = actions[4].get_if<session::RuntimeAction::AddTrigger>();
  ASSERT_NE(t3, nullptr);
  EXPECT_FALSE(t3->definition.enabled);
  EXPECT_TRUE(t3->isolate.is_main());
  EXPECT_FALSE(t3->fire_limit.has_value());
  EXPECT_FALSE(t3->line_limit.has_value());
}

// The lines of each warning the session is to show.
std::vector<std::string> warning_texts(const std::vector<session::RuntimeAction>& actions) {
  std::vector<std::string> out;
  for (const auto& a : actions) {
    // Every EchoStyled action is taken for a warning, and the colour check below holds it to that.
    // One echo may carry several lines, so the result can be longer than the number of warnings.
    const auto* echo = a.get_if<session::RuntimeAction::EchoStyled>();
    if (echo == nullptr) continue;
    for (const auto& line : echo->lines) {
      EXPECT_EQ(line->spans.at(0).style.fg, lines::StyleColor::role_warn());
      out.emplace_back(line->text);
    }
  }
  return out;
}

TEST_F(SavedAutomationsTest, ABrokenFileLosesOnlyItsOwnKindAndIsSaidInTheSession) {
  write("hotkeys", "{not json");
  write("aliases", R"({"k": {"pattern": "^k$"}})");
  auto actions = load_automation_actions(korvel_home(), "srv");
  // One alias and one warning. The triggers file was never written, and a missing file adds
  // neither an action nor a warning.
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_TRUE(actions[0].is<session::RuntimeAction::AddAlias>());
  const auto warnings = warning_texts(actions);
  ASSERT_FALSE(warnings.empty());
  // Only the start is compared, because the rest of the line is the detail of the load error.
  EXPECT_TRUE(warnings[0].starts_with("Failed to load hotkeys for server srv: ")) << warnings[0];
}

TEST_F(SavedAutomationsTest, EveryBrokenFileAndTheLockGetAWarningLine) {
  // Each file fails in its own way: valid JSON of the wrong shape, a field of the wrong type, a
  // byte that is not UTF-8, and an object cut short. None of them stops the next from being read.
  write("hotkeys", "[]");
  write("triggers", R"({"t": {"patterns": 7}})");
  write("aliases", "\xff");
  test::write_text_file(home() / "srv" / std::string(package_plan::kLockFileName), "{");
  std::vector<std::string> firsts;
  for (const auto& text : warning_texts(load_automation_actions(korvel_home(), "srv"))) {
    // Cuts "Failed to load hotkeys for server srv: ..." down to "Failed to load hotkeys". Further
    // lines of a warning lack the prefix and are passed over.
    if (text.starts_with("Failed to load")) firsts.push_back(text.substr(0, text.find(" for ")));
  }
  EXPECT_EQ(firsts, (std::vector<std::string>{"Failed to load hotkeys", "Failed to load triggers",
                                              "Failed to load aliases", "Failed to load package lockfile"}));
  // Good files say nothing.
  EXPECT_TRUE(warning_texts(load_automation_actions(korvel_home(), "other")).empty());
}

// What runs is what the Automations window says runs: nothing from a
// folder switched off (or below one), and no alias or trigger whose
// patterns are all empty, each of those named in the session.
TEST_F(SavedAutomationsTest, OnlySwitchedOnFoldersLoadAndEmptyPatternsAreLeftOutAndSaid) {
  // "deep" is enabled itself but lies below a folder that is off, which is enough to keep h_off
  // out. "on" has no enabled field and counts as on.
  test::write_text_file(home() / "srv" / "packages.json",
                        R"({"off": {"enabled": false, "children": {"deep": {"enabled": true}}}, "on": {}})");
  write("hotkeys", R"({"h_off": {"key": "F1", "modifiers": [], "package": "off/deep"},
                       "h_on": {"key": "F2", "modifiers": [], "package": "on"}})");
  // A folder that packages.json does not list, as for t_unlisted, counts as on. An anti-pattern
  // alone does not save t_empty, while a raw pattern does keep t_raw.
  write("triggers", R"({"t_off": {"patterns": ["x"], "package": "off"},
                        "t_unlisted": {"patterns": ["x"], "package": "made/by/a/script"},
                        "t_empty": {"patterns": [""], "anti_patterns": ["y"]},
                        "t_trimmed": {"patterns": ["", "z"], "anti_patterns": [""]},
                        "t_raw": {"raw_patterns": ["r"], "patterns": [""]}})");
  write("aliases", R"({"a_off": {"pattern": "^k$", "package": "off"}, "a_empty": {"pattern": ""},
                       "a_on": {"pattern": "^k$", "package": "on"}})");
  std::vector<std::string> names;
  for (const auto& a : load_automation_actions(korvel_home(), "srv")) {
    if (const auto* t = a.get_if<session::RuntimeAction::AddTrigger>()) {
      names.push_back(*t->name);
      if (*t->name == "t_trimmed") {
        EXPECT_EQ(t->definition.patterns, (std::vector<std::string>{"z"}));
        // Once its empty strings are removed nothing is left, and the list is then unset rather
        // than present and empty.
        EXPECT_FALSE(t->definition.anti_patterns);
      }
      if (*t->name == "t_raw") {
        EXPECT_FALSE(t->definition.patterns);
      }
    }
    if (const auto* h = a.get_if<session::RuntimeAction::AddHotkey>()) names.push_back(*h->name);
    if (const auto* l = a.get_if<session::RuntimeAction::AddAlias>()) names.push_back(*l->name);
  }
  // t_unlisted comes first in the file and last here, because of the order by name.
  EXPECT_EQ(names, (std::vector<std::string>{"h_on", "t_raw", "t_trimmed", "t_unlisted", "a_on"}));
  // Only the empty patterns are reported; h_off, t_off and a_off are left out without a word. The
  // texts are built from the loader's own format constants, so their wording is not pinned here.
  EXPECT_EQ(warning_texts(load_automation_actions(korvel_home(), "srv")),
            (std::vector<std::string>{fmt::format(fmt::runtime(kSkippedTrigger), "t_empty"),
                                      fmt::format(fmt::runtime(kSkippedAlias), "a_empty")}));
}

// A pattern that matches the empty command matches every command: an
// older file's such alias would take them all, so it is left out and named.
TEST_F(SavedAutomationsTest, AliasesWhosePatternMatchesAnEmptyCommandAreLeftOutByName) {
  // The raw string needs the delimiter j because the "group" pattern contains a parenthesis
  // followed by a quote, which would end a plain one. "x*" matches the empty command with zero
  // repeats, whereas "^k?x" still needs its x and is kept.
  write("aliases", R"j({"caret": {"pattern": "^"}, "dollar": {"pattern": "$"}, "star": {"pattern": "x*"},
                       "group": {"pattern": "(?:)"}, "blank": {"pattern": "^\\s*$"},
                       "kept": {"pattern": "^k$"}, "optional": {"pattern": "^k?x"}, "broken": {"pattern": "("}})j");
  std::vector<std::string> loaded;
  const auto actions = load_automation_actions(korvel_home(), "srv");
  for (const auto& a : actions) {
    if (const auto* l = a.get_if<session::RuntimeAction::AddAlias>()) loaded.push_back(*l->name);
  }
  // A pattern that does not compile is no match for anything; its error is
  // the alias manager's to tell.
  EXPECT_EQ(loaded, (std::vector<std::string>{"broken", "kept", "optional"}));
  std::vector<std::string> said;
  // Listed by name, as the warnings come. The pattern is shown as decoded from JSON, with a single
  // backslash in "blank".
  for (const auto& [name, pattern] : std::vector<std::pair<const char*, const char*>>{
           {"blank", "^\\s*$"}, {"caret", "^"}, {"dollar", "$"}, {"group", "(?:)"}, {"star", "x*"}}) {
    said.push_back(fmt::format(fmt::runtime(kSkippedAliasTakesAll), name, pattern));
  }
  EXPECT_EQ(warning_texts(actions), said);
}

TEST_F(SavedAutomationsTest, AFolderFileThatDoesNotLoadSwitchesNothingOffAndIsSaid) {
  test::write_text_file(home() / "srv" / "packages.json", "{");
  // The folder's name alone means nothing: with packages.json unreadable, no folder is known to be
  // off, so the alias loads.
  write("aliases", R"({"k": {"pattern": "^k$", "package": "off"}})");
  const auto actions = load_automation_actions(korvel_home(), "srv");
  ASSERT_FALSE(actions.empty());
  // The alias comes first and the warning about the folders after it.
  EXPECT_TRUE(actions[0].is<session::RuntimeAction::AddAlias>());
  const auto warnings = warning_texts(actions);
  ASSERT_FALSE(warnings.empty());
  EXPECT_TRUE(warnings[0].starts_with("Failed to load folders for server srv: ")) << warnings[0];
}

}  // namespace
}  // namespace korvel::runtime
