/*
 * Checks the lookup of colours by name and the removal of control characters from text. Both run
 * through tables of input and expected result, and a lookup answers an unknown name, including one
 * with other case or a trailing space, with an empty optional.
 */
#include "core/lines/color_names.h"

#include <gtest/gtest.h>

namespace korvel::lines {
namespace {

TEST(ColorNamesTest, NamesAndTheirColours) {
  struct Case {
    std::string_view name;
    std::optional<StyleColor> color;
  } cases[] = {
      {"black", StyleColor::ansi(0, true)},   {"red", StyleColor::ansi(1, true)},
      {"white", StyleColor::ansi(7, true)},   {"echo", StyleColor::role_echo()},
      {"output", StyleColor::role_output()},  {"warn", StyleColor::role_warn()},
      {"default", StyleColor::default_foreground(false)},
      {"Red", std::nullopt},                  {"purple", std::nullopt},
      {"", std::nullopt},                     {"red ", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(color_by_name(c.name), c.color) << c.name;
  // This lookup is narrower than the one above: echo is a role colour, so it has no ANSI number.
  EXPECT_EQ(ansi_color_by_name("magenta"), 5);
  EXPECT_EQ(ansi_color_by_name("echo"), std::nullopt);
  for (std::uint8_t i = 0; i < 8; ++i) EXPECT_EQ(ansi_color_by_name(ansi_color_name(i)), i);
}

TEST(ColorNamesTest, ScriptControlCharactersAreRemoved) {
  // A hex escape takes in every hex digit after it, so "\x9f" and "c1 end" must stay separate
  // literals.
  struct Case {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"plain", "plain"},
      {"tab\tkept", "tab\tkept"},
      {"\x1b[31mred", "[31mred"},
      {"bell\x07", "bell"},
      {"del\x7f", "del"},
      {"nel\xc2\x85" "x", "nelx"},            // U+0085
      {"\xc2\x9f" "c1 end", "c1 end"},        // U+009F
      {"nbsp\xc2\xa0" "kept", "nbsp\xc2\xa0" "kept"},  // U+00A0 is printable
      {"\xc3\xa9\r\n", "\xc3\xa9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(without_script_controls(c.in), c.out) << c.in;
    EXPECT_EQ(has_script_control_chars(c.in), c.in != c.out) << c.in;
  }
}

}  // namespace
}  // namespace korvel::lines
