// An empty command separator or raw line prefix, as the settings window
// may store them, switches that rule off where a typed line is split: after
// the settings reach the runtime, and in a server link's commands.

#include <gtest/gtest.h>

#include "core/runtime/dispatch.h"
#include "core/runtime/server_link.h"
#include "support/runtime_harness.h"
#include "support/temp_home.h"

namespace korvel::runtime {
namespace {

using A = session::RuntimeAction;

// Puts each command in its own brackets so the split is visible: "[n][s]" is two commands, "[n;s]"
// would be one. Other kinds of follow-up are skipped, and a result without follow-ups gives an
// empty string.
std::string commands(const session::ActionResult& r) {
  const auto* follow = r.get_if<session::ActionResult::FollowUps>();
  std::string out;
  if (follow == nullptr) return out;
  for (const auto& a : follow->actions) {
    if (const auto* p = a.get_if<A::ProcessCommand>()) out += "[" + *p->text + "]";
  }
  return out;
}

class InputOffRulesTest : public test::TempHome {};

TEST_F(InputOffRulesTest, SettingsWithAnEmptySeparatorOrPrefixSplitNothing) {
  struct Case {
    // In these literals "\\\\" is two backslash characters.
    const char* name;
    std::string separator, prefix, line, sent;
  } cases[] = {
      {"both on", ";", "\\\\", "n;s", "[n][s]"},
      {"no separator: the line is one command", "", "\\\\", "say a;b", "[say a;b]"},
      {"no separator still splits lines", "", "\\\\", "n\ns", "[n][s]"},
      {"no prefix: a line that starts with backslashes is a command", ";", "", "\\\\look", "[\\\\look]"},
      {"both off", "", "", ";;", "[;;]"},
  };
  for (const Case& c : cases) {
    // A new harness for each case keeps the separator and prefix of one case out of the next.
    test::RuntimeHarness h{korvel_home()};
    auto settings = std::make_shared<config::ScriptSettings>();
    // The settings must be handled before the line is submitted, since the split goes by the
    // values in force then.
    ASSERT_TRUE(h.handle(A::SettingsChanged{session::share_text(c.separator), session::share_text(c.prefix),
                                            settings, false})
                    .has_value())
        << c.name;
    auto r = h.handle(A::SubmitLine{session::share_text(c.line)});
    ASSERT_TRUE(r.has_value()) << c.name;
    EXPECT_EQ(commands(*r), c.sent) << c.name;
  }
}

TEST_F(InputOffRulesTest, ServerLinksFollowTheSameRules) {
  EXPECT_EQ(server_link_commands("a;b", "", "\\\\"), (std::vector<std::string>{"a;b"}));
  // With no prefix the leading backslashes are plain text: they stay in the first command and the
  // separator still cuts.
  EXPECT_EQ(server_link_commands("\\\\a;b", ";", ""), (std::vector<std::string>{"\\\\a", "b"}));
  // With the prefix on, the same input loses its two backslashes and the rest stays whole,
  // semicolon included.
  EXPECT_EQ(server_link_commands("\\\\a;b", ";", "\\\\"), (std::vector<std::string>{"a;b"}));
}

}  // namespace
}  // namespace korvel::runtime
