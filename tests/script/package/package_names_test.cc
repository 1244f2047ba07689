#include "script/package/package_names.h"

#include <gtest/gtest.h>

namespace korvel::script::package {
namespace {

struct ParseRow {
  const char* text;
  const char* owner;  // nullptr: the parse fails with `error`
  const char* package;
  const char* subpath;  // nullptr: none
  const char* error;
};

TEST(KorvelSpecifier, ParsesAndRefusesAsTheTableSays) {
  // Trailing slashes are dropped, so guild/prompt/// has no subpath, while a doubled slash inside
  // a subpath stays, as in lib//util.ts. Right after the package a doubled slash would make the
  // subpath start with one, which is refused. Two dots in a row are refused even within a file
  // name, as a..b.ts shows.
  const ParseRow rows[] = {
      {"korvel://", nullptr, nullptr, nullptr, "empty name"},
      {"korvel://guild", nullptr, nullptr, nullptr, "empty name"},
      {"korvel:///prompt", nullptr, nullptr, nullptr, "empty owner"},
      {"korvel://guild/", nullptr, nullptr, nullptr, "empty name"},
      {"korvel://guild///", nullptr, nullptr, nullptr, "empty name"},
      {"korvel://guild//prompt", nullptr, nullptr, nullptr, "empty name"},
      {"korvel://guild/prompt/", "guild", "prompt", nullptr, nullptr},
      {"korvel://guild/prompt///", "guild", "prompt", nullptr, nullptr},
      {"korvel://guild/prompt/lib/util.ts/", "guild", "prompt", "lib/util.ts", nullptr},
      {"korvel://guild/prompt/lib//util.ts", "guild", "prompt", "lib//util.ts", nullptr},
      {"korvel://guild/prompt//lib.ts", nullptr, nullptr, nullptr, "invalid subpath: /lib.ts"},
      {"korvel://guild/prompt/a..b.ts", nullptr, nullptr, nullptr, "invalid subpath: a..b.ts"},
      {"korvel://guild/prompt/a\\b.ts", nullptr, nullptr, nullptr, "invalid subpath: a\\b.ts"},
      {"KORVEL://guild/prompt", nullptr, nullptr, nullptr, "not a korvel:// specifier"},
      {"korvel:/guild/prompt", nullptr, nullptr, nullptr, "not a korvel:// specifier"},
      {"korvel://Guild/Prompt", "Guild", "Prompt", nullptr, nullptr},
  };
  for (const auto& row : rows) {
    auto spec = KorvelSpecifier::parse(row.text);
    // A null owner marks a row that must fail. Only its error text is compared, and the loop moves
    // on before the fields of a result that does not exist are read.
    if (!row.owner) {
      ASSERT_FALSE(spec) << row.text;
      EXPECT_EQ(spec.error().message(), row.error) << row.text;
      continue;
    }
    ASSERT_TRUE(spec) << row.text << ": " << spec.error().message();
    EXPECT_EQ(spec->owner, row.owner) << row.text;
    EXPECT_EQ(spec->package, row.package) << row.text;
    // The null test comes first because a std::string must not be built from a null pointer.
    EXPECT_EQ(spec->subpath, row.subpath ? std::optional<std::string>(row.subpath) : std::nullopt) << row.text;
    EXPECT_FALSE(spec->referrer);
  }
}

TEST(KorvelSpecifier, KeysKeepCaseUntilFolded) {
  const auto upper = KorvelSpecifier::parse("korvel://Guild/Prompt")->package_key();
  const auto lower = KorvelSpecifier::parse("korvel://guild/prompt")->package_key();
  EXPECT_NE(upper, lower);
  EXPECT_EQ(upper.folded(), lower);
  // Folding touches ASCII letters only: X becomes x, but the two bytes c3 84, a capital letter in
  // UTF-8, stay as they are.
  EXPECT_EQ((PackageKey{"\xc3\x84rger", "X"}.folded()), (PackageKey{"\xc3\x84rger", "x"}));
}

TEST(KorvelSpecifier, UserSpecifierDropsTheReferrer) {
  auto spec = KorvelSpecifier::parse("korvel://guild/prompt/lib/util.ts");
  ASSERT_TRUE(spec);
  // The specifier is moved into with_referrer, so from here on only the returned value is used.
  auto with = std::move(*spec).with_referrer({"guild", "bars"}, "1.4.0");
  EXPECT_EQ(with.referrer, (ReferrerRef{"guild", "bars", "1.4.0"}));
  EXPECT_EQ(with.to_user_specifier(), "korvel://guild/prompt/lib/util.ts");
}

TEST(PackageDependency, SplitsTheRangeAtTheLastAt) {
  struct Row {
    const char* text;
    const char* owner;
    const char* package;
    const char* range;  // nullptr: none
  };
  // The @ separates only when text follows it: "prompt@" keeps it in the name and has no range.
  // With two of them, "prompt@1@2" gives the package prompt@1 and the range 2. A subpath is
  // accepted but left out of the result, so prompt/lib@^1 yields just prompt and ^1.
  const Row rows[] = {
      {"korvel://guild/prompt@^1.2", "guild", "prompt", "^1.2"},
      {"korvel://guild/prompt", "guild", "prompt", nullptr},
      {"korvel://guild/prompt@", "guild", "prompt@", nullptr},
      {"korvel://guild/prompt@1@2", "guild", "prompt@1", "2"},
      {"korvel://guild/prompt/lib@^1", "guild", "prompt", "^1"},
  };
  for (const auto& row : rows) {
    auto dep = PackageDependency::parse(row.text);
    ASSERT_TRUE(dep && *dep) << row.text;
    EXPECT_EQ(**dep, (PackageDependency{row.owner, row.package,
                                        row.range ? std::optional<std::string>(row.range) : std::nullopt}))
        << row.text;
  }
  EXPECT_FALSE(PackageDependency::parse("guild/prompt"));
  // The scheme is right but there is just one segment, so the outer layer is filled and the inner
  // one carries the same "empty name" error a plain specifier gives.
  auto bad = PackageDependency::parse("korvel://guild@^1");
  ASSERT_TRUE(bad);
  ASSERT_FALSE(*bad);
  EXPECT_EQ(bad->error().message(), "empty name");
}

}  // namespace
}  // namespace korvel::script::package
