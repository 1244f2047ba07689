// The program-version floor of a set of packages against a running 0.4.1.

#include <gtest/gtest.h>

#include "base/version.h"
#include "core/package_plan/version_floor.h"

namespace korvel::package_plan {
namespace {

// The text must be a valid version, because the parse result is dereferenced without a check.
script::package::Version v(std::string_view text) { return *script::package::Version::parse(text); }

// The label is the name a refusal puts first; a missing min means the package declares no floor.
struct Declared {
  const char* label;
  std::optional<std::string> min;
};

struct FloorCase {
  const char* name;
  std::vector<Declared> declared;
  // No value means the running version satisfies the whole set.
  std::optional<std::string> refusal;
};

TEST(KorvelVersionFloor, RefusesOnlyWhatThisReleaseCannotRun) {
  // A refusal names the package with the highest floor, and an equal one does not replace it:
  // 0.6.0+b2 ties with 0.6.0 because build metadata does not count, so "first" stays. Pre-releases
  // do count: 0.4.1-rc.1 is below the running 0.4.1 and passes, while 0.4.2-alpha is above it and
  // is refused. Surrounding white space is trimmed, including the no-break space, before the text
  // is parsed or quoted. An unusable declaration outranks any floor, even 9.0.0, and the first
  // such one is reported.
  const std::vector<FloorCase> cases = {
      {"same version", {{"a", "0.4.1"}}, std::nullopt},
      {"newer patch", {{"a", "0.4.2"}}, "a requires korvel 0.4.2 or newer \u2014 this korvel is 0.4.1; update korvel to use it"},
      {"pre-release of this one", {{"a", "0.4.1-rc.1"}}, std::nullopt},
      {"pre-release of a newer one", {{"a", "0.4.2-alpha"}}, "a requires korvel 0.4.2-alpha or newer \u2014 this korvel is 0.4.1; update korvel to use it"},
      {"build metadata of this one", {{"a", "0.4.1+ci7"}}, std::nullopt},
      {"build metadata of a newer one", {{"a", "0.4.2+ci7"}}, "a requires korvel 0.4.2+ci7 or newer \u2014 this korvel is 0.4.1; update korvel to use it"},
      {"a build of an equal floor does not rename it", {{"first", "0.6.0"}, {"second", "0.6.0+b2"}}, "first requires korvel 0.6.0 or newer \u2014 this korvel is 0.4.1; update korvel to use it"},
      {"trimmed", {{"a", " \t0.5.0\u00a0 "}}, "a requires korvel 0.5.0 or newer \u2014 this korvel is 0.4.1; update korvel to use it"},
      {"blank, empty and missing declare nothing", {{"a", "   "}, {"b", ""}, {"c", std::nullopt}}, std::nullopt},
      {"nothing folded", {}, std::nullopt},
      {"two parts", {{"a", "0.4"}}, "a declares an unusable min_korvel_version (\"0.4\" is not a semver version); the package needs a corrected release"},
      {"leading v", {{"a", "v0.4.1"}}, "a declares an unusable min_korvel_version (\"v0.4.1\" is not a semver version); the package needs a corrected release"},
      {"leading zero", {{"a", "1.02.0"}}, "a declares an unusable min_korvel_version (\"1.02.0\" is not a semver version); the package needs a corrected release"},
      {"the first unusable wins over a floor too high",
       {{"high", "9.0.0"}, {"bad", " latest "}, {"worse", "nope"}},
       "bad declares an unusable min_korvel_version (\"latest\" is not a semver version); the package needs a corrected release"},
      {"equal floors name the first", {{"first", "0.6.0"}, {"second", "0.6.0"}}, "first requires korvel 0.6.0 or newer \u2014 this korvel is 0.4.1; update korvel to use it"},
      {"a higher one replaces it", {{"first", "0.6.0"}, {"second", "0.6.1"}}, "second requires korvel 0.6.1 or newer \u2014 this korvel is 0.4.1; update korvel to use it"},
  };
  for (const auto& c : cases) {
    // Folding accumulates state, so each case starts with a fresh floor.
    KorvelVersionFloor floor;
    // Packages are folded in the order listed, which settles ties between equal floors and between
    // unusable declarations.
    for (const auto& d : c.declared) floor.fold(d.label, d.min);
    // The running version enters here and not while folding, and the complete message is compared,
    // so any change of wording has to be made in the table too.
    EXPECT_EQ(floor.refusal(v("0.4.1")), c.refusal) << c.name;
  }
}

TEST(KorvelVersionFloor, TheRunningReleaseIsTheProgramsVersionWithoutSuffixes) {
  // Suffixes must be absent because a running pre-release would rank below its own release:
  // 0.5.0-rc.1 would fail a floor of 0.5.0.
  const auto release = running_korvel_release();
  EXPECT_TRUE(release.pre.empty() && release.build.empty());
  // With both suffixes empty, this equality holds as long as kVersion is itself a bare three-part
  // version.
  EXPECT_EQ(release.to_string(), std::string(kVersion));
}

}  // namespace
}  // namespace korvel::package_plan
