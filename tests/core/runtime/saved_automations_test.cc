#include "core/runtime/saved_automations.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace korvel::runtime {
namespace {

class SavedAutomationsTest : public test::TempHome {
 protected:
  void write(const char* kind, const char* json) {
    test::write_text_file(home() / "srv" / kind / (std::string(kind) + ".json"), json);
  }
};

TEST_F(SavedAutomationsTest, HotkeysThenTriggersThenAliasesAllOwnedByTheUser) {
  write("hotkeys", R"({"a": {"key": "F1", "modifiers": []}, "b": {"key": "F2", "modifiers": []}})");
  write("triggers", R"({"t1": {"patterns": ["x"]}, "t2": {"patterns": ["y"]}, "t3": {"patterns": ["z"], "enabled": false}})");
  write("aliases", R"({"k": {"pattern": "^k$", "script": "kill"}})");
  auto actions = load_automation_actions(korvel_home(), "srv");
  ASSERT_EQ(actions.size(), 6u);
  std::vector<std::string> names;
  for (const auto& a : actions) names.emplace_back(a.name());
  EXPECT_EQ(names, (std::vector<std::string>{"AddHotkey", "AddHotkey", "AddTrigger", "AddTrigger", "AddTrigger",
                                             "AddAlias"}));
  auto* t3 = actions[4].get_if<session::RuntimeAction::AddTrigger>();
  ASSERT_NE(t3, nullptr);
  EXPECT_FALSE(t3->definition.enabled);
  EXPECT_TRUE(t3->isolate.is_main());
  EXPECT_FALSE(t3->fire_limit.has_value());
  EXPECT_FALSE(t3->line_limit.has_value());
}

TEST_F(SavedAutomationsTest, ABrokenFileLosesOnlyItsOwnKind) {
  write("hotkeys", "{not json");
  write("aliases", R"({"k": {"pattern": "^k$"}})");
  auto actions = load_automation_actions(korvel_home(), "srv");
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_TRUE(actions[0].is<session::RuntimeAction::AddAlias>());
}

}  // namespace
}  // namespace korvel::runtime
