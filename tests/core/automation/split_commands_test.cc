/*
 * Runs split_commands over a table of texts and separators and compares the pieces in order, empty
 * ones included.
 */
#include "core/automation/split_commands.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvel::automation {
namespace {

TEST(SplitCommands, Table) {
  struct Case {
    std::string text;
    std::string separator;
    std::vector<std::string> pieces;
  };
  // A line feed splits under every separator here, even the empty one, while a carriage return
  // stays in its piece. Matching goes from the left: "a;;;b" with ";;" gives "a" and ";b".
  const Case cases[] = {
      {"", ";", {""}},
      {"look", ";", {"look"}},
      {"n;;s", ";", {"n", "", "s"}},
      {"n;;s", "", {"n;;s"}},
      {"a\nb;c", ";", {"a", "b", "c"}},
      {"a\r\nb", ";", {"a\r", "b"}},
      {"look;", ";", {"look", ""}},
      {"look\n", ";", {"look", ""}},
      {"a;b;;c", ";;", {"a;b", "c"}},
      {"a;;;b", ";;", {"a", ";b"}},
      {"get all;put all in bag", ";", {"get all", "put all in bag"}},
      {"x\n\ny", "", {"x", "", "y"}},
  };
  for (const Case& c : cases) {
    const auto pieces = split_commands(c.text, c.separator);
    EXPECT_EQ(std::vector<std::string>(pieces.begin(), pieces.end()), c.pieces)
        << "'" << c.text << "' with '" << c.separator << "'";
  }
}

}  // namespace
}  // namespace korvel::automation
