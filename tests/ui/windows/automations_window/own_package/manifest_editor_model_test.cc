// What the manifest editor works out from the draft: the tab counts, the
// dependency candidates, the version warnings and the dropdown default
// choices, and when its shape asks for its widgets to be built again.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ui/windows/automations_window/own_package/manifest_editor_model.h"

namespace korvel::ui::automations_window::own_package {
namespace {

using ::testing::ElementsAre;
using script::package::Version;

// Calls the model's functions directly on drafts and strings built in memory, so no window or
// widget takes part. Counts, candidates and warnings are compared as exact values. The shape
// string is treated as opaque: the last test only asks whether two shapes are equal.
// default_choices and selected_default work as a pair, the second returning an index into the list
// that the first built.
TEST(ManifestEditorModel, TabCountsSkipBlankRowsAndCountAnOpenImportPolicy) {
  ManifestDraft d;
  EXPECT_EQ(tab_counts(d), (std::array<std::size_t, 5>{0, 0, 0, 0, 0}));
  d.capabilities[0] = d.capabilities[8] = d.capabilities[13] = true;
  d.net = {"mud.example.com:4000", "  ", ""};
  d.read = {"$DATA", " "};
  d.write = {"$DATA/out"};
  d.env = {" ", "TOKEN"};
  // Positions follow the tab order. Three flags give 3, one of the three net rows holds text, read
  // and write give one each and add up to 2, and env gives 1.
  EXPECT_EQ(tab_counts(d), (std::array<std::size_t, 5>{0, 3, 1, 2, 1}));
  // An open policy adds one to the single host, 1 + 1 = 2, and the wider policy below adds no more
  // than this one.
  d.import_policy = package_plan::ImportPolicy::Registries;
  EXPECT_EQ(tab_counts(d)[kNetwork], 2u);
  d.import_policy = package_plan::ImportPolicy::Any;
  EXPECT_EQ(tab_counts(d)[kNetwork], 2u);
}

TEST(ManifestEditorModel, CandidatesLeaveOutThePackageItselfAndWhatIsAlreadyListed) {
  const std::vector<std::string> offered = {"korvel://local/tracker", "korvel://local/dice", "korvel://owner/dice",
                                            "korvel://ann/zeta",      "korvel://ann/alpha", "korvel://local/dice"};
  EXPECT_THAT(dependency_candidates(offered, "korvel://local/tracker", {}),
              ElementsAre("korvel://ann/alpha", "korvel://ann/zeta", "korvel://local/dice", "korvel://owner/dice"));
  // A line's package is its text before "@", trimmed; a blank line names none.
  EXPECT_THAT(dependency_candidates(offered, "korvel://local/tracker", {" korvel://owner/dice@^1.2", "", "  "}),
              ElementsAre("korvel://ann/alpha", "korvel://ann/zeta", "korvel://local/dice"));
  EXPECT_THAT(dependency_candidates(offered, "korvel://local/tracker", {"korvel://ann/alpha", "korvel://local/dice@1"}),
              ElementsAre("korvel://ann/zeta", "korvel://owner/dice"));
  EXPECT_TRUE(dependency_candidates({"korvel://local/tracker"}, "korvel://local/tracker", {}).empty());
}

TEST(ManifestEditorModel, VersionWarnings) {
  // A fixed running version keeps the expected texts independent of the version being built.
  const Version running{0, 4, 1, {}, {}};
  // One text goes through both checks, which can differ: 0.4.2 is a valid version, so only the
  // minimum check objects to it. min_warning is the exact text expected, and nullopt means no
  // warning.
  struct Case {
    std::string text;
    std::optional<std::string> min_warning;
    bool version_warned;
  };
  const std::string not_a_version = "Not a version. Must be in semver format, e.g. 0.3.5 (or empty) to save.";
  const std::vector<Case> cases = {
      {"", std::nullopt, false},
      {"   ", std::nullopt, false},
      {"0.4.1", std::nullopt, false},  // the running version itself
      {" 0.4.1 ", std::nullopt, false},
      {"0.3.9", std::nullopt, false},
      {"0.4.1-rc.1", std::nullopt, false},  // a pre-release of it is below it
      {"0.4.2",
       "Newer than this korvel (0.4.1) — installing and loading are refused below 0.4.2 (your local dev copy stays "
       "exempt).",
       false},
      {"1.0.0+build",
       "Newer than this korvel (0.4.1) — installing and loading are refused below 1.0.0+build (your local dev copy "
       "stays exempt).",
       false},
      {"0.4", not_a_version, true},
      {"v1.0.0", not_a_version, true},
      {"latest", not_a_version, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(min_version_warning(c.text, running), c.min_warning) << "\"" << c.text << "\"";
    EXPECT_EQ(version_warning(c.text).has_value(), c.version_warned) << "\"" << c.text << "\"";
  }
  EXPECT_EQ(version_warning("1.2"),
            "Not a valid semver version yet — required before you can publish (e.g. 1.2.3).");
}

TEST(ManifestEditorModel, DefaultChoicesAndTheOneSelected) {
  // The four options cover an empty label, which falls back to the trimmed value, a blank value,
  // which is dropped despite its label, a padded label, and a repeated value, which is kept.
  const std::vector<OptionDraft> options = {{" red ", ""}, {"  ", "Blank"}, {"blue", " Sky "}, {"red", "again"}};
  const auto choices = default_choices(options);
  EXPECT_THAT(choices, ElementsAre(DefaultChoice{"", "(no default)"}, DefaultChoice{"red", "red"},
                                   DefaultChoice{"blue", "Sky"}, DefaultChoice{"red", "again"}));
  // Index 0 is the "(no default)" entry, so it stands both for an empty default and for one that
  // matches no option. Values are trimmed before matching: " blue " finds index 2.
  EXPECT_EQ(selected_default(choices, ""), 0u);
  EXPECT_EQ(selected_default(choices, " blue "), 2u);
  EXPECT_EQ(selected_default(choices, "red"), 1u) << "the first of equal values";
  EXPECT_EQ(selected_default(choices, "green"), 0u) << "a default no option has";
  EXPECT_THAT(default_choices({}), ElementsAre(DefaultChoice{"", "(no default)"}));
}

TEST(ManifestEditorModel, TheShapeFollowsRowsAndKindsNotTexts) {
  ManifestDraft d;
  d.params.resize(1);
  const std::string base = editor_shape(d, kSettings);
  // Edits a text on the shown tab, another text and a flag belonging to a different tab. If any of
  // them altered the shape, the inputs would be rebuilt while the user types.
  ManifestDraft typed = d;
  typed.params[0].key = "token";
  typed.min_korvel_version = "1.0.0";
  typed.capabilities[3] = true;
  EXPECT_EQ(editor_shape(typed, kSettings), base) << "typing rebuilds nothing";

  // Applies one change to a fresh copy of d and compares both shapes on the same tab, so the
  // checks below don't build on each other.
  const auto changed = [&](auto change, std::uint8_t tab = kSettings) {
    ManifestDraft next = d;
    change(next);
    return editor_shape(next, tab) != editor_shape(d, tab);
  };
  EXPECT_TRUE(changed([](ManifestDraft& x) { x.hosts.emplace_back(); }));
  EXPECT_TRUE(changed([](ManifestDraft& x) { x.params[0].kind = package_plan::ParamKind::Dropdown; }));
  EXPECT_TRUE(changed([](ManifestDraft& x) { x.params[0].options.emplace_back(); }));
  EXPECT_TRUE(changed([](ManifestDraft& x) { x.params[0].fields.emplace_back(); }));
  // Mapper write locks the read row, which changes how that row is built. The flag on the next
  // line only ticks a box.
  EXPECT_TRUE(changed([](ManifestDraft& x) { x.capabilities[package_plan::kMapperWrite] = true; }, kCapabilities));
  EXPECT_FALSE(changed([](ManifestDraft& x) { x.capabilities[0] = true; }, kCapabilities));
  EXPECT_TRUE(changed([](ManifestDraft& x) { x.net.emplace_back(); }, kNetwork));
  // The policy moves the tab's count but adds or removes no row.
  EXPECT_FALSE(changed([](ManifestDraft& x) { x.import_policy = package_plan::ImportPolicy::Any; }, kNetwork));
  EXPECT_TRUE(changed([](ManifestDraft& x) { x.write.emplace_back(); }, kFiles));
  EXPECT_TRUE(changed([](ManifestDraft& x) { x.env.emplace_back(); }, kSystem));
  // The tab is part of the shape, so switching tabs asks for a rebuild even when the draft is the
  // same.
  EXPECT_NE(editor_shape(d, kSettings), editor_shape(d, kNetwork));
}

}  // namespace
}  // namespace korvel::ui::automations_window::own_package
