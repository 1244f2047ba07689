/*
 * Runs tables of names through validate_name, validate_package_name, names_conflict and
 * is_plain_entry_name. The two validators are held to the exact message, so rewording an error in
 * the code under test breaks rows here. Non-ASCII text is written as UTF-8 byte escapes, which
 * keeps the tested bytes visible and independent of how the source is saved. No test touches the
 * disk or shares state with another.
 */
#include "core/config/names.h"

#include <string>

#include <gtest/gtest.h>

namespace korvel::config {
namespace {

// One row for either validator; the error is compared as a whole message, not as a substring.
struct NameCase {
  std::string name;
  const char* error;  // nullptr: valid
};

// Counts units, not bytes: 64 copies of the two-byte \xC3\xA9 make 128 bytes but 64 characters,
// which is how the tables show that the length limit counts characters.
std::string repeat(std::string_view unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

// When a name breaks two rules the first offending character decides: "a|b:c" reports '|' and
// "a:b|c" reports ':'. Reserved names are matched without regard to case or extension, yet the
// message quotes the trimmed name as typed, so " Con.txt " gives 'Con.txt'.
TEST(ValidateNameTest, Rules) {
  const NameCase cases[] = {
      {"   ", "Name cannot be empty"},
      {"", "Name cannot be empty"},
      {"  look around  ", nullptr},
      {"\xE3\x80\x80look\xC2\xA0", nullptr},  // ideographic and no-break spaces trimmed
      {"\xE3\x80\x80\xC2\xA0", "Name cannot be empty"},
      {repeat("a", 64), nullptr},
      {repeat("a", 65), "Name cannot be longer than 64 characters"},
      {repeat("\xC3\xA9", 64), nullptr},  // 64 two-byte characters
      {repeat("\xC3\xA9", 65), "Name cannot be longer than 64 characters"},
      {"a\tb", "Name cannot contain control characters"},
      {"a\nb", "Name cannot contain control characters"},
      {"a\xC2\x85" "b", "Name cannot contain control characters"},  // U+0085
      {"a\xC2\xA0" "b", "Name cannot contain tabs or line breaks"},  // no-break space
      {"a\xE2\x80\xA8" "b", "Name cannot contain tabs or line breaks"},  // line separator
      {"two words", nullptr},
      {"a|b:c", "Name cannot contain '|'"},
      {"a:b|c", "Name cannot contain ':'"},
      {"say \"hi\"", "Name cannot contain '\"'"},
      {"x/y", "Name cannot contain '/'"},
      {"x\\y", "Name cannot contain '\\'"},
      {".hidden", "Name cannot start or end with a '.'"},
      {"trailing.", "Name cannot start or end with a '.'"},
      {"a.b", nullptr},
      {"con", "'con' is a reserved name"},
      {" Con.txt ", "'Con.txt' is a reserved name"},
      {"lpt9.log", "'lpt9.log' is a reserved name"},
      {"COM1", "'COM1' is a reserved name"},
      {"console", nullptr},
      {"com10", nullptr},
      {"lpt0", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = validate_name(c.name);
    if (c.error == nullptr) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      // The error may only be read once the result is known to have failed, so this check is fatal
      // and ends the test instead of moving to the next row.
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

TEST(NamesConflictTest, TrimsAndLowerCasesWithoutFolding) {
  EXPECT_TRUE(names_conflict("Kill ", "kill"));
  EXPECT_TRUE(names_conflict("\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"));  // ÉTÉ / été
  // Lower-casing leaves the sharp s as one letter, while case folding would turn it into "ss" and
  // make these two names clash. The literal is split because "e" is a hex digit and would
  // otherwise be read into the \x9F escape.
  EXPECT_FALSE(names_conflict("stra\xC3\x9F" "e", "STRASSE"));            // straße / STRASSE
  EXPECT_FALSE(names_conflict("kill", "kills"));
}

// The rule is about letters and digits of any script, not ASCII. Outer blanks are trimmed as for
// other names, but an inner blank is refused by the character rule.
TEST(ValidatePackageNameTest, Rules) {
  const NameCase cases[] = {
      {"my-pkg_2", nullptr},
      {" caf\xC3\xA9 ", nullptr},
      {"\xD0\xBA\xD0\xBE\xD1\x82\xD0\xB5", nullptr},  // Cyrillic letters
      {"\xD9\xA3\xD9\xA4", nullptr},                  // Arabic-Indic digits
      {"", "Package name cannot be empty"},
      {"  ", "Package name cannot be empty"},
      {"my pkg", "Package names may only contain letters, digits, '-' and '_'"},
      {"my.pkg", "Package names may only contain letters, digits, '-' and '_'"},
      {"wow!", "Package names may only contain letters, digits, '-' and '_'"},
      {repeat("p", 64), nullptr},
      {repeat("p", 65), "Package name cannot be longer than 64 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = validate_package_name(c.name);
    if (c.error == nullptr) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

TEST(PlainEntryNameTest, AcceptsLettersNumbersUnderscoreHyphenOnly) {
  // The last name is two accented letters followed by an Arabic-Indic digit, so non-ASCII digits
  // count as numbers here too.
  for (const char* ok : {"Aardwolf", "mud_2", "caf\xC3\xA9-9", "\xC3\xA9\xC3\xA8\xD9\xA3"}) EXPECT_TRUE(is_plain_entry_name(ok)) << ok;
  for (const char* bad : {"", "my mud", "a.b", "a/b", "..", "a\xC2\xA0" "b"}) EXPECT_FALSE(is_plain_entry_name(bad)) << bad;
}

}  // namespace
}  // namespace korvel::config
