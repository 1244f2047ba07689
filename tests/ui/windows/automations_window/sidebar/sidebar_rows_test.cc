// What the sidebar lists for a window state: counts, the error note, name
// matching and the rows of each section, with their order and status.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ui/windows/automations_window/sidebar/sidebar_rows.h"

namespace korvel::ui::automations_window::sidebar {
namespace {

using model::NodeStatus;
using session::AutomationKind;
using session::Origin;

// Checks the sidebar's row model without any widget: each test fills a State, calls sections and
// compares titles, labels, depths and statuses. The rows are worked out from the state on each
// call, so a test can edit w and call sections again to see the effect. Small builders make
// scripts, lock entries and run-time automations, and labels turns a section into strings that
// show order, depth and folding at once. Further tests cover the counts, the name matching and how
// a local package is paired with its lock entry.
model::Script alias(std::string pattern, std::optional<std::string> folder = std::nullopt, bool enabled = true) {
  config::AliasDefinition a;
  a.pattern = std::move(pattern);
  a.package = std::move(folder);
  a.enabled = enabled;
  return model::Script{a};
}
// The pattern is valid, so such a trigger does not show an error by itself.
model::Script trigger(std::optional<std::string> folder = std::nullopt) {
  config::TriggerDefinition t;
  t.patterns = std::vector<std::string>{"^hp"};
  t.package = std::move(folder);
  return model::Script{t};
}
model::Script hotkey() { return model::Script{config::HotkeyDefinition{}}; }

// The folder comes from the script's own package field and must be read before the script is
// moved. A second put with the same name and folder replaces the first, which the error count test
// relies on.
void put(State& w, const std::string& name, model::Script script) {
  auto level = model::upsert_script_folder(w.scripts, *script.package());
  std::get<model::ScriptTree*>(level)->insert_or_assign(name, std::move(script));
}

// Only the specifier is filled in; the rest of the lock entry keeps its defaults.
package_plan::LockedPackage locked(std::string spec) {
  package_plan::LockedPackage p;
  p.specifier = std::move(spec);
  return p;
}

// Patterns and body stay unset, as the rows checked here need only origin, name, kind and the
// switch.
session::AutomationSummary made(Origin origin, std::string name, AutomationKind kind, bool enabled = true) {
  session::AutomationSummary s;
  s.origin = std::move(origin);
  s.name = std::move(name);
  s.kind = kind;
  s.enabled = enabled;
  return s;
}

// "label@depth" per row, with a mark for rows with a chevron.
std::vector<std::string> labels(const Section& s) {
  std::vector<std::string> out;
  // An open folder at the top reads "-combat@0" and a collapsed one "+combat@0"; a row that cannot
  // fold has no mark.
  for (const auto& r : s.rows) out.push_back(fmt::format("{}{}@{}", r.toggle ? (r.collapsed ? "+" : "-") : "", r.label, r.depth));
  return out;
}
// The pointer leads into the vector passed in, so that vector must outlive it. With a temporary,
// the rows must be copied or read within the same expression. Gives nullptr when no section has
// the title.
const Section* section(const std::vector<Section>& all, std::string_view title) {
  for (const auto& s : all) {
    if (s.title == title) return &s;
  }
  return nullptr;
}
// Keeps the order of the sections, so comparing the result checks order as well as presence.
std::vector<std::string_view> titles(const std::vector<Section>& all) {
  std::vector<std::string_view> out;
  for (const auto& s : all) out.push_back(s.title);
  return out;
}

// A tree of folders and scripts at three levels, one folder switched off.
class SidebarRowsTest : public testing::Test {
 protected:
  // Names go in unsorted, so the order the tests expect is made by sections and not by the
  // insertion.
  SidebarRowsTest() {
    put(w, "zeta", alias("z"));
    put(w, "my_alias", alias("a"));
    // A lone parenthesis does not compile as a pattern. This alias and flee are the two errors the
    // status test counts.
    put(w, "broken", alias("(", std::nullopt));
    put(w, "hp", trigger("combat"));
    put(w, "flee", alias("(", "combat/escape"));
    put(w, "F5", hotkey());
    put(w, "cast", alias("c", "spells"));
    // The switches are set in folder_tree only and not merged into w.scripts, so a folder's status
    // has to be looked up there.
    w.folder_tree["combat"].children["escape"].enabled = true;
    w.folder_tree["spells"].enabled = false;
    w.modules.push_back({"lib/util.ts", {}});
  }
  State w;
};

TEST_F(SidebarRowsTest, FoldersComeFirstAtEveryLevelAndCollapsedOnesHideTheirContents) {
  auto all = sections(w);
  EXPECT_EQ(titles(all), (std::vector<std::string_view>{"Scripts", "Modules"}));
  // Within a level the folders come first, then the scripts by name; F5 stands before broken, as
  // capitals do in byte order.
  EXPECT_EQ(labels(*section(all, "Scripts")),
            (std::vector<std::string>{"-combat@0", "-escape@1", "flee@2", "hp@1", "-spells@0", "cast@1", "F5@0",
                                      "broken@0", "my_alias@0", "zeta@0"}));
  // Collapsing combat also hides the nested escape and its flee, though escape itself is not
  // collapsed.
  w.collapsed_folders.insert("combat");
  all = sections(w);
  EXPECT_EQ(labels(*section(all, "Scripts")),
            (std::vector<std::string>{"+combat@0", "-spells@0", "cast@1", "F5@0", "broken@0", "my_alias@0", "zeta@0"}));
  // A search opens every folder and keeps only the paths to a match.
  w.search = "FLE";
  EXPECT_EQ(labels(*section(sections(w), "Scripts")),
            (std::vector<std::string>{"-combat@0", "-escape@1", "flee@2"}));
}

TEST_F(SidebarRowsTest, FiltersPickTheSectionsAndFlattenTheRows) {
  struct Case {
    std::uint8_t filter;
    std::vector<std::string_view> titles;
    std::vector<std::string> scripts;
  };
  // The aliases keep the order of the tree walk, so those inside folders come before broken,
  // though all have depth 0.
  const std::vector<Case> cases{
      {filter::kAliases, {"Scripts"}, {"flee@0", "cast@0", "broken@0", "my_alias@0", "zeta@0"}},
      {filter::kTriggers, {"Scripts"}, {"hp@0"}},
      {filter::kHotkeys, {"Scripts"}, {"F5@0"}},
      // Top-level folders only, without chevrons.
      {filter::kFolders, {"Scripts"}, {"combat@0", "spells@0"}},
      {filter::kModules, {"Modules"}, {}},
      {filter::kPackages, {}, {}},
  };
  for (const auto& c : cases) {
    w.sidebar_filter = c.filter;
    const auto all = sections(w);
    // The filter is a std::uint8_t, which a stream would print as a character; the cast makes the
    // failure message show a number.
    EXPECT_EQ(titles(all), c.titles) << int(c.filter);
    // Under the modules and packages filters there is no Scripts section, so the scripts column is
    // not compared there.
    if (const auto* s = section(all, "Scripts")) {
      EXPECT_EQ(labels(*s), c.scripts) << int(c.filter);
    }
  }
}

TEST_F(SidebarRowsTest, StatusesCountsAndTheErrorNote) {
  // This copies the rows, since the sections they come from are gone at the end of the statement.
  const auto rows = section(sections(w), "Scripts")->rows;
  const auto status_of = [&](std::string_view label) {
    for (const auto& r : rows) {
      if (r.label == label) return r.status;
    }
    // A missing label fails the test here; the value returned after it only satisfies the return
    // type.
    ADD_FAILURE() << label;
    return NodeStatus::Enabled;
  };
  EXPECT_EQ(status_of("broken"), NodeStatus::Error);
  EXPECT_EQ(status_of("flee"), NodeStatus::Error);
  // Disabled outranks Error, and a disabled folder disables all below it.
  EXPECT_EQ(status_of("spells"), NodeStatus::Disabled);
  // The alias itself is switched on and its pattern is valid, so this status comes from its folder
  // alone.
  EXPECT_EQ(status_of("cast"), NodeStatus::Disabled);
  EXPECT_EQ(status_of("zeta"), NodeStatus::Enabled);
  EXPECT_EQ(error_note(error_count(w)), "2 errors");
  // This replaces broken with a switched-off copy. A disabled script no longer counts as an error,
  // which leaves only flee.
  put(w, "broken", alias("(", std::nullopt, false));
  EXPECT_EQ(error_note(error_count(w)), "1 error");
  // flee sits two levels below this switch, in combat/escape, and still stops counting. With no
  // errors the note is an empty string.
  w.folder_tree["combat"].enabled = false;
  EXPECT_EQ(error_note(error_count(w)), "");
  // Counts ignore search and filter and count nested folders.
  w.search = "nothing matches this";
  w.sidebar_filter = filter::kHotkeys;
  const auto n = counts(w);
  // The disabled cast and broken are counted too: what is counted is the items, not the running
  // ones.
  EXPECT_EQ(n[filter::kAliases], 5U);
  EXPECT_EQ(n[filter::kTriggers], 1U);
  EXPECT_EQ(n[filter::kHotkeys], 1U);
  // combat, combat/escape and spells; the folders filter lists only the two at the top level.
  EXPECT_EQ(n[filter::kFolders], 3U);
  EXPECT_EQ(n[filter::kModules], 1U);
}

// What the files hold that the tree cannot place is listed first, each
// item by name, and each row opens the list of problems; with none, there
// is no such section.
TEST_F(SidebarRowsTest, ItemsTheTreeCannotPlaceAreListedByNameUnderProblems) {
  w.load_errors = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{
      "Failed to parse hotkeys.json for server 'srv'", "Alias 's5' is not in the list: …", "Trigger 't7' …"});
  // Each unplaced item carries the text of its own load error, so the two items account for two of
  // the three messages.
  w.unplaced.push_back({"s5", alias("^s5$", "bulk"), "Alias 's5' is not in the list: …"});
  w.unplaced.push_back({"t7", trigger("bulk"), "Trigger 't7' …"});
  auto all = sections(w);
  EXPECT_EQ(titles(all), (std::vector<std::string_view>{"Problems", "Scripts", "Modules"}));
  const auto& problems = section(all, "Problems")->rows;
  // The first row counts the messages in load_errors, 3, and not the 2 items listed beneath it.
  EXPECT_EQ(labels(*section(all, "Problems")), (std::vector<std::string>{"3 load problems@0", "s5@1", "t7@1"}));
  for (const auto& row : problems) {
    EXPECT_EQ(row.status, NodeStatus::Error) << row.label;
    EXPECT_TRUE(holds<message::ShowLoadErrors>(row.message)) << row.label;
  }
  // A search narrows the items, never the row that says there are problems.
  w.search = "t7";
  EXPECT_EQ(labels(*section(sections(w), "Problems")), (std::vector<std::string>{"3 load problems@0", "t7@1"}));
  w.search.clear();
  // Both sources have to be emptied before the section can disappear.
  w.load_errors.reset();
  w.unplaced.clear();
  EXPECT_EQ(section(sections(w), "Problems"), nullptr);
}

// A trigger the session's send guard stopped is a fault to look at, not a
// switch left off: it shows as an error until it is switched on again.
TEST_F(SidebarRowsTest, ATriggerTheGuardStoppedShowsAsAnError) {
  config::TriggerDefinition t;
  t.patterns = std::vector<std::string>{"^attack$"};
  t.enabled = false;
  t.stopped_by_guard = true;
  put(w, "loop", model::Script{t});
  // The same definition is used again, so loop and off differ only in this flag and both are
  // switched off.
  t.stopped_by_guard = false;
  put(w, "off", model::Script{t});
  const auto status_of = [&](std::string_view title, std::string_view label) {
    // The sections need a name here: the loop runs over rows inside them, and a temporary could be
    // destroyed before the first step.
    const auto shown = sections(w);
    for (const auto& r : section(shown, title)->rows) {
      if (r.label == label) return r.status;
    }
    ADD_FAILURE() << label;
    return NodeStatus::Enabled;
  };
  EXPECT_EQ(status_of("Scripts", "loop"), NodeStatus::Error);
  EXPECT_EQ(status_of("Scripts", "off"), NodeStatus::Disabled);
}

TEST(SidebarNameMatching, FoldsCaseOverUnicodeAndKeepsBlanks) {
  struct Case {
    std::string_view name, search;
    bool matches;
  };
  // Folding maps one character to one character, so the sharp s does not become "ss". A blank must
  // be found as it stands: it does not match an underscore, and one at the end is not trimmed. An
  // empty search matches every name.
  const Case cases[] = {
      {"my_alias", "ALIAS", true},    {"café", "CAFÉ", true},   {"ÉTÉ", "été", true},
      {"Straße", "STRASSE", false},   {"my alias", " ", true},  {"my_alias", " ", false},
      {"anything", "", true},         {"heal", "heal ", false}, {"ΣΟΦΙΑ", "σοφ", true},
  };
  for (const auto& c : cases) EXPECT_EQ(name_matches(c.name, c.search), c.matches) << c.name << " / " << c.search;
}

TEST_F(SidebarRowsTest, CreatorGroupsCapAtAHundredRows) {
  std::vector<session::AutomationSummary> rows;
  // 103 aliases, a000 to a102, and the one trigger after them make 104, which is 4 over the cap.
  for (int i = 0; i < 103; ++i) rows.push_back(made(Origin::module("lib/util.ts"), fmt::format("a{:03}", i), AutomationKind::Alias));
  rows.push_back(made(Origin::module("lib/util.ts"), "t", AutomationKind::Trigger, false));
  w.live.reset(rows);
  w.sidebar_filter = filter::kModules;
  auto rows_now = section(sections(w), "Modules")->rows;
  // The module's own row and the closed group's header.
  ASSERT_EQ(rows_now.size(), 2U);
  EXPECT_EQ(rows_now[1].label, "104 automations");
  EXPECT_TRUE(rows_now[1].collapsed);

  w.expanded_creators.insert("module:lib/util.ts");
  rows_now = section(sections(w), "Modules")->rows;
  // The module, the header, the 100 rows allowed and the row that offers the rest.
  ASSERT_EQ(rows_now.size(), 2U + 100U + 1U);
  EXPECT_EQ(rows_now[2].label, "a000");
  EXPECT_EQ(rows_now[2].depth, 2U);
  EXPECT_EQ(rows_now.back().label, "Show 4 more…");
  // Only the index of the outer alternative is compared, not the contents of the message.
  EXPECT_EQ(rows_now.back().message.index(), Message{message::ShowAllCreatorRows{}}.index());

  // The group stays in expanded_creators; this second set only lifts the cap on a group that is
  // already open.
  w.creators_showing_all.insert("module:lib/util.ts");
  rows_now = section(sections(w), "Modules")->rows;
  ASSERT_EQ(rows_now.size(), 2U + 104U);
  EXPECT_EQ(rows_now.back().label, "t");
  EXPECT_EQ(rows_now.back().status, NodeStatus::Disabled);

  // The group is still marked as open and showing all; the header follows the new total and takes
  // the singular.
  w.live.reset({made(Origin::module("lib/util.ts"), "one", AutomationKind::Alias)});
  EXPECT_EQ(section(sections(w), "Modules")->rows[1].label, "1 automation");
}

// Two installed copies named alike, a local package also in the lock, and
// their requirements.
class SidebarPackagesTest : public testing::Test {
 protected:
  SidebarPackagesTest() {
    for (const auto* spec : {"korvel://ann/Combat", "korvel://bob/combat", "korvel://local/mine", "korvel://cy/maps"}) {
      w.installed.packages.push_back(locked(spec));
      w.graph.installed.insert(spec);
    }
    w.local_packages = {"mine"};
    w.graph.local.insert("local:mine");
    w.graph.enabled["korvel://ann/Combat"] = true;
    w.graph.enabled["korvel://bob/combat"] = false;
    w.graph.enabled["korvel://cy/maps"] = false;
    w.graph.requirements["korvel://ann/Combat"] = {{"korvel://dee/util", "^1"}, {"korvel://cy/maps", "^2"}};
    w.graph.requirements["korvel://bob/combat"] = {{"korvel://dee/util", "^1"}};
    w.graph.requirements["local:mine"] = {{"korvel://eve/gone", ""}};
    // As a rebuild reads the lock: its entry runs the local package.
    w.graph.enabled["korvel://local/mine"] = true;
    w.graph.enabled["local:mine"] = true;
    w.needs_consent.insert("korvel://dee/util");
    w.sidebar_filter = filter::kPackages;
  }
  State w;
};

TEST_F(SidebarPackagesTest, NameGroupsDependenciesAndTheLocalCopyCountingOnce) {
  const auto all = sections(w);
  ASSERT_EQ(titles(all), (std::vector<std::string_view>{"Packages", "Local"}));
  const auto& rows = section(all, "Packages")->rows;
  // ann/Combat with two dependencies, bob/combat with one, and maps. The lock entry for mine is
  // left to the Local section.
  ASSERT_EQ(rows.size(), 6U);
  // The two "combat"s fold ASCII case into one group: each shows its owner.
  EXPECT_EQ(rows[0].label, "ann/Combat");
  EXPECT_EQ(rows[0].lead, Lead::Active);
  // The active member has nothing to switch, so its mark sends no message.
  EXPECT_FALSE(rows[0].lead_message.has_value());
  EXPECT_EQ(rows[0].status, NodeStatus::Enabled);
  struct Dep {
    std::string label;
    NodeStatus status;
  };
  // Statuses come from the graph: required by an enabled package, both load.
  const Dep deps[] = {{"util", NodeStatus::Inactive}, {"maps", NodeStatus::Enabled}};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(rows[1 + i].label, deps[i].label);
    EXPECT_EQ(rows[1 + i].status, deps[i].status) << deps[i].label;
    EXPECT_TRUE(rows[1 + i].dep_tag);
    EXPECT_EQ(rows[1 + i].depth, 1U);
  }
  EXPECT_EQ(rows[3].label, "bob/combat");
  EXPECT_EQ(rows[3].lead, Lead::Inactive);
  EXPECT_EQ(rows[3].status, NodeStatus::Disabled);
  ASSERT_TRUE(rows[3].lead_message.has_value());
  // Message is a variant of groups and group::Installed is a variant again, so two gets are
  // needed; either one throws if the row carries another message.
  const auto& set = std::get<message::SetActiveMember>(std::get<group::Installed>(*rows[3].lead_message));
  EXPECT_EQ(set.specifier, "korvel://bob/combat");
  // The rest of the name group goes along with the message, so that the handler knows which other
  // copies share the name.
  EXPECT_EQ(set.others, (std::vector<std::string>{"korvel://ann/Combat"}));
  // The same package under a switched-off parent: the edge does not load.
  EXPECT_EQ(rows[4].label, "util");
  // Under ann/Combat the same util is Inactive: the status belongs to the requirement and not to
  // the package.
  EXPECT_EQ(rows[4].status, NodeStatus::Disabled);
  // maps loads because Combat requires it, though switched off itself.
  EXPECT_EQ(rows[5].label, "maps");
  // No other package shares the name maps, so there is no active member to mark.
  EXPECT_EQ(rows[5].lead, Lead::None);
  EXPECT_EQ(rows[5].status, NodeStatus::Enabled);

  const auto& local = section(all, "Local")->rows;
  ASSERT_EQ(local.size(), 2U);
  EXPECT_EQ(local[0].label, "mine");
  EXPECT_EQ(local[0].status, NodeStatus::Enabled);
  EXPECT_EQ(local[1].label, "gone");
  EXPECT_EQ(local[1].status, NodeStatus::Enabled);
  // Both names of the local package are switched together, as they are set together in the
  // fixture.
  w.graph.enabled["korvel://local/mine"] = false;
  w.graph.enabled["local:mine"] = false;
  EXPECT_EQ(section(sections(w), "Local")->rows[0].status, NodeStatus::Disabled);
  EXPECT_EQ(section(sections(w), "Local")->rows[1].status, NodeStatus::Disabled) << "gone no longer loads with it";
  // The lock's copy of the local package is the local package.
  EXPECT_EQ(counts(w)[filter::kPackages], 4U);
  EXPECT_EQ(package_count(w), 4U);
}

// No installed package is called util. ann/Combat stays because it requires one, while Local goes,
// as neither mine nor gone matches.
TEST_F(SidebarPackagesTest, ASearchFindsAPackageByWhatItRequires) {
  w.search = "UTIL";
  const auto all = sections(w);
  ASSERT_EQ(titles(all), (std::vector<std::string_view>{"Packages"}));
  EXPECT_EQ(section(all, "Packages")->rows[0].label, "ann/Combat");
}

TEST(SidebarLocalSpecifier, TakesTheSignedInNickname) {
  State w;
  // With nobody signed in, "local" takes the place of the nickname.
  EXPECT_EQ(local_own_spec(w, "mine"), "korvel://local/mine");
  window_kit::AccountSnapshot account;
  account.signed_in = true;
  account.nickname = "ann";
  w.cloud.snapshot = std::make_shared<window_kit::SnapshotCell>(account);
  EXPECT_EQ(local_own_spec(w, "mine"), "korvel://ann/mine");
  w.installed.packages.push_back(locked("korvel://ann/mine"));
  w.installed.packages.push_back(locked("korvel://local/mine"));
  w.local_packages = {"mine"};
  // Signed in, the copy under "local" is another entry.
  EXPECT_EQ(package_count(w), 2U);
}

}  // namespace
}  // namespace korvel::ui::automations_window::sidebar
