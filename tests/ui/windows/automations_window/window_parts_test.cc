// The window's parts that are pure functions of its state: the pattern
// tester, the command palette, the store rows and the breadcrumbs.

#include "core/store/store_node.h"
#include "ui/windows/automations_window/editors/tester.h"
#include "ui/windows/automations_window/palette/palette.h"
#include "ui/windows/automations_window/store_inspector/json_rows.h"
#include "ui/windows/automations_window/topbar/crumbs.h"
#include "ui/windows/automations_window/window_fixture.h"

namespace korvel::ui::automations_window {
namespace {

using namespace pattern_kind;
using editors::TesterOutcome;
using model::NodeStatus;

// Fixed inputs go through the functions that decide what the window shows, and the returned values
// are compared without building a widget. The tester, row and breadcrumb tests pass their
// arguments directly, while the Palette tests fill the state w through put, set some fields by
// hand and send messages through update or settle. Where a table of cases shares one check, the
// order of its cases does not matter, since no case changes what a later one reads except the
// palette query, which each sets for itself.
TEST(PatternTester, AliasOutcomes) {
  struct Case {
    std::string pattern, sample;
    TesterOutcome want;
  };
  // The pattern is judged before the sample: an empty pattern asks for one even though "k goblin"
  // is given, and a broken one is an error whatever the sample. Only a good pattern with an empty
  // sample asks for a command. "kill" fails "^k (.+)$" because a space must follow the k.
  for (const auto& c : {Case{"", "k goblin", {NodeStatus::Disabled, "Enter a pattern"}},
                        Case{"^k (.+)$", "k goblin", {NodeStatus::Enabled, "Matches"}},
                        Case{"^k (.+)$", "kill", {NodeStatus::Disabled, "No match"}},
                        Case{"^k (.+)$", "", {NodeStatus::Disabled, "Enter a command"}},
                        Case{"(", "anything", {NodeStatus::Error, "Invalid pattern"}},
                        // A back-reference: the session's engine refuses it.
                        Case{"(a)\\1", "aa", {NodeStatus::Error, "Invalid pattern"}},
                        // \w is Unicode-aware, as in the session.
                        Case{"^\\w+$", "щит", {NodeStatus::Enabled, "Matches"}}}) {
    SCOPED_TRACE(c.pattern + " / " + c.sample);
    EXPECT_EQ(editors::alias_outcome(c.pattern, c.sample), c.want);
  }
}

TEST(PatternTester, TriggerOutcomesFollowTheSession) {
  struct Case {
    const char* why;
    std::vector<PatternRow> rows;
    std::string sample;
    TesterOutcome want;
  };
  // Contains "badly", "hurt" and "bleeding" but not "calm"; the patterns below rely on that.
  const std::string hurt = "You are badly hurt and bleeding.";
  // A row that does not compile decides the outcome wherever it stands, even after a row that
  // matches. Next, a lone empty row gives "Enter a line" although the sample has text, and an
  // empty sample gives the same although "^" would match it. After that one matching row is enough
  // to fire, unless an anti-match row matches too: "bleeding" fires alone, but not beside the
  // anti-match "badly".
  for (const auto& c : {
           Case{"one empty row", {{kMatch, ""}}, hurt, {NodeStatus::Disabled, "Enter a line"}},
           Case{"an anti-match vetoes", {{kMatch, "bleeding"}, {kAntiMatch, "badly"}}, hurt,
                {NodeStatus::Disabled, "No match"}},
           Case{"without the veto", {{kMatch, "bleeding"}}, hurt, {NodeStatus::Enabled, "Would fire"}},
           // The session fires when any one pattern matches.
           Case{"one of two patterns", {{kMatch, "^nothing$"}, {kMatch, "hurt"}}, hurt,
                {NodeStatus::Enabled, "Would fire"}},
           Case{"a raw pattern alone", {{kRaw, "badly"}}, hurt, {NodeStatus::Enabled, "Would fire"}},
           Case{"a broken row first", {{kMatch, "("}, {kMatch, "hurt"}}, hurt, {NodeStatus::Error, "Invalid pattern"}},
           Case{"a broken row last", {{kMatch, "hurt"}, {kAntiMatch, "[z-a]"}}, hurt,
                {NodeStatus::Error, "Invalid pattern"}},
           Case{"matches empty, sample empty", {{kMatch, "^"}}, "", {NodeStatus::Disabled, "Enter a line"}},
           Case{"the demo trigger", {{kMatch, "^(\\w+) arrives\\.$"}}, "Goblin arrives.",
                {NodeStatus::Enabled, "Would fire"}},
           Case{"the demo trigger, other line", {{kMatch, "^(\\w+) arrives\\.$"}}, "Goblin leaves.",
                {NodeStatus::Disabled, "No match"}},
       }) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(editors::trigger_outcome(c.rows, c.sample), c.want);
  }
  // row_status sees just the text and the sample, not the row's kind, so an anti-match row that
  // matches also counts as Enabled. Its dot tells whether the row matches, not whether the trigger
  // fires.
  EXPECT_EQ(editors::row_status("badly", hurt), NodeStatus::Enabled);
  EXPECT_EQ(editors::row_status("calm", hurt), NodeStatus::Disabled);
  EXPECT_EQ(editors::row_status("(", hurt), NodeStatus::Error);
  EXPECT_EQ(editors::row_status("x", ""), NodeStatus::Disabled);

  // The editor's one pass gives each row the dot row_status gives it.
  const std::vector<PatternRow> rows{{kMatch, "badly"}, {kAntiMatch, "calm"}, {kMatch, "("}, {kRaw, ""}};
  const auto report = editors::trigger_report(rows, hurt);
  // The statuses come in the order of the rows, so the editor can pair them by index. The broken
  // third row does not disturb the others: "badly" stays Enabled and the empty raw row is
  // Disabled.
  EXPECT_EQ(report.rows, (std::vector<NodeStatus>{NodeStatus::Enabled, NodeStatus::Disabled, NodeStatus::Error,
                                                  NodeStatus::Disabled}));
  EXPECT_TRUE(report.any_invalid);
  // "badly" matches, yet the broken row makes the whole outcome an error.
  EXPECT_EQ(report.outcome, (TesterOutcome{NodeStatus::Error, "Invalid pattern"}));
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(report.rows[i], editors::row_status(rows[i].text, hurt)) << i;
}

class Palette : public AutomationsWindowTest {
 protected:
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    // palette_items follows w.palette_query, so these are the labels left after filtering, in the
    // order shown.
    for (const auto& item : palette::palette_items(w)) out.push_back(item.label);
    return out;
  }
};

TEST_F(Palette, MoveEntriesOfferEveryOtherFolder) {
  put("kk", alias("^kk$", "combat"));
  put("loot", alias("^loot$", "zone/loot"));
  // Indexing alone adds the entry, with its default settings. The next line does the same for zone
  // and switches it off, which the Move entry's status must then show.
  w.folder_tree["combat"];
  w.folder_tree["zone"].enabled = false;
  w.selection = selection::Script{{"kk", "combat"}};
  std::vector<palette::Item> moves;
  for (auto& item : palette::all_items(w)) {
    if (item.category == "Move") moves.push_back(std::move(item));
  }
  // The tree has the folders combat, zone and zone/loot; zone is there as the parent of zone/loot,
  // with no script of its own. Leaving out combat, where kk already is, and adding the top level
  // makes three.
  ASSERT_EQ(moves.size(), 3U);
  EXPECT_EQ(moves[0].label, "Move kk to top level");
  EXPECT_EQ(moves[1].label, "Move kk to zone");
  EXPECT_EQ(moves[1].status, static_cast<std::uint8_t>(NodeStatus::Disabled));
  EXPECT_EQ(moves[2].label, "Move kk to zone/loot");

  w.selection = selection::Script{{"loose", std::nullopt}};
  put("loose", alias("^l$"));
  // Clearing the tree and putting loose back leaves a script with no folder to go to. folder_tree
  // still names combat and zone, so the absence of Move entries shows that the targets come from
  // the script tree.
  w.scripts.clear();
  put("loose", alias("^l$"));
  for (const auto& item : palette::all_items(w)) EXPECT_NE(item.category, "Move") << item.label;
}

TEST_F(Palette, TheQueryMatchesLabelThenCategoryInFullLowerCase) {
  put("Épée", alias("^e$"));
  put("goblin", alias("^g$"));
  struct Case {
    std::string query;
    std::vector<std::string> want;
  };
  // Of the labels expected for "go", just "goblin" contains it; the other four come in through
  // their category. "ÉPÉE" finds "Épée" only if both sides are lowered beyond ASCII.
  for (const auto& c : {Case{"ÉPÉE", {"Épée"}},
                        Case{"go", {"Discover packages", "Private & shared packages", "Session store & events",
                                    "Reload all scripts", "goblin"}},
                        Case{"nothing at all", {}}}) {
    SCOPED_TRACE(c.query);
    w.palette_query = c.query;
    EXPECT_EQ(labels(), c.want);
  }
  w.palette_query = "create";
  EXPECT_EQ(labels().size(), 6U);
  EXPECT_EQ(palette::lower("İ"), "i̇");  // one character, two in lower case
}

TEST_F(Palette, TheHighlightWrapsAndRunningGoesThroughTheGuard) {
  put("kk", alias("^kk$"));
  (void)settle(message::OpenPalette{});
  w.palette_query = "create";
  (void)update(w, message::PaletteMove{-1});
  // Six entries match "create", so one step up from 0 lands on 5 and one step down from there
  // returns to 0.
  EXPECT_EQ(w.palette_active, 5U);
  (void)update(w, message::PaletteMove{1});
  EXPECT_EQ(w.palette_active, 0U);
  (void)update(w, message::PaletteQueryChanged{"zzz"});
  (void)update(w, message::PaletteMove{1});
  // With no entries there is nothing to wrap around, and the highlight must stay at 0 rather than
  // be taken modulo zero.
  EXPECT_EQ(w.palette_active, 0U);
  EXPECT_TRUE(settle(message::PaletteRunActive{}).empty());
  EXPECT_TRUE(w.palette_open);  // nothing to run: stays open

  (void)update(w, message::OpenScript{{"kk", std::nullopt}});
  (void)update(w, message::AliasPatternChanged{"^k$"});
  (void)update(w, message::OpenPalette{});
  (void)update(w, message::PaletteQueryChanged{"create alias"});
  (void)settle(message::PaletteRunActive{});
  EXPECT_FALSE(w.palette_open);
  // Changing the pattern from ^kk$ to ^k$ left the draft unsaved, so the NewAlias that the palette
  // ran is kept in w.parked instead of being carried out. The palette closes all the same, and the
  // editor still holds kk.
  ASSERT_TRUE(w.parked);  // held by the unsaved-changes guard
  EXPECT_TRUE(holds<message::NewAlias>(*w.parked));
  EXPECT_EQ(draft().name, "kk");
}

// Child i holds the number i, so a row's text tells which child it shows.
store::Node numbers(int n) {
  std::vector<store::Node> items;
  for (int i = 0; i < n; ++i) items.push_back(store::Node::unsigned_number(static_cast<std::uint64_t>(i)));
  return store::Node::array(std::move(items));
}

TEST(StoreRows, OpenContainersShowAtMostTwoHundredChildren) {
  using store_inspector::StoreRow;
  std::vector<StoreRow> rows;
  store_inspector::json_rows(rows, {}, "p", "", "p", 0, numbers(250));
  ASSERT_EQ(rows.size(), 202U);
  EXPECT_EQ(rows[0].summary, "[250]");
  EXPECT_TRUE(rows[0].open);
  // The length is given because the identity contains a NUL: the producer's name, the NUL, then
  // the path, which is empty for the top container. Without the length the string would end at
  // "p".
  EXPECT_EQ(rows[0].identity, std::string("p\0", 2));
  EXPECT_EQ(rows[1].text, "0");
  EXPECT_EQ(rows[1].indent, 14 + 17);
  EXPECT_EQ(rows[201].kind, StoreRow::Kind::More);
  EXPECT_EQ(rows[201].text, "… 50 more not shown");

  // Depth 2 starts closed and opens when toggled; depth 0 the other way.
  rows.clear();
  store_inspector::json_rows(rows, {}, "p", "/list", "list", 2, numbers(5));
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_FALSE(rows[0].open);
  rows.clear();
  // The set holds the containers flipped from their default, not the open ones. Being in it opens
  // this list at depth 2, giving 1 + 5 = 6 rows, while below it closes the container at depth 0
  // and leaves 1. Rows are cleared between calls so that each count belongs to one call.
  store_inspector::json_rows(rows, {store_inspector::row_identity("p", "/list")}, "p", "/list", "list", 2, numbers(5));
  ASSERT_EQ(rows.size(), 6U);
  rows.clear();
  store_inspector::json_rows(rows, {store_inspector::row_identity("p", "")}, "p", "", "p", 0, numbers(5));
  EXPECT_EQ(rows.size(), 1U);
}

TEST(Breadcrumbs, FollowTheSelection) {
  struct Case {
    Selection selection;
    std::vector<std::string> want;
  };
  // A script's folder is split at every slash and an empty part is kept, so "combat//melee" gives
  // three crumbs before the name. A module path stays whole, while a package is shown by the last
  // part of its address. A creator automation follows the same two rules once its "package:" or
  // "module:" prefix is taken off.
  for (const auto& c : {
           Case{selection::Dashboard{}, {}},
           Case{selection::Script{{"kk", std::nullopt}}, {"kk"}},
           Case{selection::Script{{"kk", "combat//melee"}}, {"combat", "", "melee", "kk"}},
           Case{selection::Module{"lib/util.ts"}, {"Modules", "lib/util.ts"}},
           Case{selection::InstalledPackage{"korvel://ann/maps"}, {"maps"}},
           Case{selection::CreatorAutomation{"package:korvel://ann/maps", "walk", 0}, {"maps", "walk"}},
           Case{selection::CreatorAutomation{"module:lib/util.ts", "x", 1}, {"lib/util.ts", "x"}},
           Case{selection::Store{}, {"Session Store"}},
       }) {
    EXPECT_EQ(topbar::crumbs(c.selection), c.want);
  }
  // With the Store pane open, Store is the one active action of the three tried.
  EXPECT_TRUE(topbar::action_active(topbar::Action::Store, pane::Store{}));
  EXPECT_FALSE(topbar::action_active(topbar::Action::Discover, pane::Store{}));
  EXPECT_FALSE(topbar::action_active(topbar::Action::Reload, pane::Store{}));
}

}  // namespace
}  // namespace korvel::ui::automations_window
