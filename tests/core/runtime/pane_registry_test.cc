/*
 * Drives PaneRegistry through its public calls: split creates a pane or finds the open one,
 * resolve looks it up, close removes it, and advance_generation followed by sweep_unclaimed drops
 * the panes that were not split again after a reload. Tests start from a new registry, so keys and
 * name ids can be written as literal numbers. Two helpers turn a split into either its outcome or
 * its error text. Messages are compared as whole strings, so a change of wording in the registry
 * fails here.
 */
#include "core/runtime/pane_registry.h"

#include <string>

#include <gtest/gtest.h>

namespace korvel::runtime {
namespace {

const session::PaneNamespace kUser = session::PaneNamespace::user();
// The two packages share their second part and differ in the first, so a registry that looked at
// "kit" alone would merge them and fail NamespacesAreSeparate.
const session::PaneNamespace kPkgA = session::PaneNamespace::package("ann", "kit");
const session::PaneNamespace kPkgB = session::PaneNamespace::package("bob", "kit");

SplitOutcome must_split(PaneRegistry& reg, const session::PaneNamespace& ns, std::string_view name,
                        session::PaneKind kind = session::PaneKind::Terminal,
                        std::optional<session::TitleBarPolicy> title = std::nullopt) {
  auto r = reg.split(ns, name, kind, title);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void.
  // After a failure the caller gets a default SplitOutcome and goes on, so later mismatches in the
  // same test may only be a result of this one.
  EXPECT_TRUE(r.has_value()) << name << ": " << (r ? "" : r.error().message());
  return r.value_or(SplitOutcome{});
}

std::string split_error(PaneRegistry& reg, const session::PaneNamespace& ns, std::string_view name,
                        session::PaneKind kind = session::PaneKind::Terminal) {
  // This is a real split: when it answers "<ok>", the pane stays in the registry and counts in
  // later checks. No title bar policy is passed, so an open pane keeps the one it has.
  auto r = reg.split(ns, name, kind, std::nullopt);
  return r ? "<ok>" : r.error().message();
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(PaneRegistry, StartsWithOnlyTheMainPane) {
  PaneRegistry reg;
  ASSERT_EQ(reg.definitions().size(), 1u);
  const session::PaneDef& main = reg.definitions().at(0);
  EXPECT_EQ(*main.name, "main");
  EXPECT_TRUE(main.owner.is_user());
  EXPECT_TRUE(main.is_main);
  EXPECT_EQ(main.kind, session::PaneKind::Terminal);
  EXPECT_EQ(main.title_bar, session::TitleBarPolicy::Normal);
  EXPECT_EQ(session::pane_key_display(3), "pane#3");
}

TEST(PaneRegistry, NamesFoldCaseAndKeepTheFirstDisplayName) {
  PaneRegistry reg;
  const SplitOutcome first = must_split(reg, kUser, "Chat");
  EXPECT_TRUE(first.created);
  // The main pane holds key 0, so the first pane split gets 1.
  EXPECT_EQ(first.def.key, 1u);
  EXPECT_EQ(first.def.name_id, 1u);

  const SplitOutcome again = must_split(reg, kUser, "CHAT");
  EXPECT_FALSE(again.created);
  EXPECT_EQ(again.def.key, 1u);
  EXPECT_EQ(*again.def.name, "Chat");

  // Full Unicode lower-casing, not ASCII only.
  const SplitOutcome greek = must_split(reg, kUser, "ΣΟΦΙΑ");
  // Sigma stands only at the start of this word, so its separate word-final lower-case form plays
  // no part in the comparison.
  EXPECT_EQ(must_split(reg, kUser, "σοφια").def.key, greek.def.key);

  auto resolved = reg.resolve(kUser, "cHaT");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->first, 1u);
  EXPECT_FALSE(reg.resolve(kPkgA, "chat")) << "namespaces keep their own names";
}

TEST(PaneRegistry, NamespacesAreSeparate) {
  PaneRegistry reg;
  const SplitOutcome a = must_split(reg, kPkgA, "map");
  const SplitOutcome b = must_split(reg, kPkgB, "map");
  EXPECT_TRUE(b.created);
  EXPECT_NE(a.def.key, b.def.key);
  // The same name gets two name ids, so an id stands for the namespace and name together, not for
  // the text alone.
  EXPECT_NE(a.def.name_id, b.def.name_id);
  // The version is not part of a namespace.
  EXPECT_EQ(must_split(reg, session::PaneNamespace::package("ann", "kit"), "MAP").def.key, a.def.key);
}

TEST(PaneRegistry, RefusesBadNamesWithExactTexts) {
  struct Case {
    std::string name;
    std::string error;
  };
  // Reserved words are refused in mixed, upper and lower case, and the message quotes the spelling
  // passed in. "MAIN" is accepted because it finds the pane that is already there.
  const Case cases[] = {
      {"", "invalid pane name: name is empty"},
      {repeat("a", 65), "invalid pane name: name is longer than 64 characters"},
      {"a\tb", "invalid pane name: name contains control characters"},
      {"a\x7f", "invalid pane name: name contains control characters"},
      {"a\xc2\x85", "invalid pane name: name contains control characters"},  // U+0085
      {"Then", "'Then' is a reserved pane name"},
      {"GET", "'GET' is a reserved pane name"},
      {"list", "'list' is a reserved pane name"},
      {"Exists", "'Exists' is a reserved pane name"},
      {"MAIN", "<ok>"},
      {repeat("a", 64), "<ok>"},
      {repeat("é", 64), "<ok>"},  // 128 bytes, 64 characters
  };
  for (const Case& c : cases) {
    // A new registry for each case keeps accepted names from adding panes, which would break the
    // count of one after a refusal.
    PaneRegistry reg;
    EXPECT_EQ(split_error(reg, kUser, c.name), c.error) << c.name;
    if (c.error != "<ok>") {
      EXPECT_EQ(reg.definitions().size(), 1u) << "a refusal changes nothing";
    }
  }
}

TEST(PaneRegistry, KindMismatchCarriesTheNameAsPassed) {
  PaneRegistry reg;
  must_split(reg, kUser, "chat", session::PaneKind::Terminal);
  EXPECT_EQ(split_error(reg, kUser, "CHAT", session::PaneKind::Widgets),
            "pane 'CHAT' already exists with a different kind");
  // The main pane is a Terminal from the start, so it meets the same kind check as a pane that was
  // split.
  EXPECT_EQ(split_error(reg, kUser, "Main", session::PaneKind::Widgets),
            "pane 'Main' already exists with a different kind");
}

TEST(PaneRegistry, MainTakesTitleBarChangesOnly) {
  PaneRegistry reg;
  // Split from a package's namespace, the name still reaches the one shared main pane: key 0,
  // nothing created. The policy goes from Normal to AlwaysShow, hence retitled.
  SplitOutcome r = must_split(reg, kPkgA, "MaIn", session::PaneKind::Terminal, session::TitleBarPolicy::AlwaysShow);
  EXPECT_EQ(r.def.key, 0u);
  EXPECT_FALSE(r.created);
  EXPECT_TRUE(r.retitled);
  EXPECT_EQ(r.def.title_bar, session::TitleBarPolicy::AlwaysShow);
  // The policy asked for is already set, so retitled stays false: it reports a change, not a
  // request.
  r = must_split(reg, kUser, "main", session::PaneKind::Terminal, session::TitleBarPolicy::AlwaysShow);
  EXPECT_FALSE(r.retitled);
  r = must_split(reg, kUser, "main");
  EXPECT_FALSE(r.retitled) << "an absent policy leaves the pane as it is";
  EXPECT_EQ(r.def.title_bar, session::TitleBarPolicy::AlwaysShow);

  must_split(reg, kUser, "side", session::PaneKind::Widgets);
  r = must_split(reg, kUser, "Side", session::PaneKind::Widgets, session::TitleBarPolicy::AlwaysShow);
  EXPECT_TRUE(r.retitled);
  EXPECT_EQ(reg.resolve(kUser, "side")->second.title_bar, session::TitleBarPolicy::AlwaysShow);
}

TEST(PaneRegistry, CapCountsNonMainPanes) {
  PaneRegistry reg;
  // Opens p0 to p15. With the main pane that makes 17 definitions, but only these 16 count towards
  // the cap.
  for (int i = 0; i < 16; ++i) must_split(reg, kUser, "p" + std::to_string(i));
  EXPECT_EQ(split_error(reg, kUser, "one more"),
            "pane cap exceeded: at most 16 non-main panes per session");
  // "P7" folds to the open "p7", so nothing is created and the full cap does not matter.
  EXPECT_EQ(split_error(reg, kUser, "P7"), "<ok>") << "open names can still be split";
  EXPECT_EQ(reg.definitions().size(), 17u);
  // Closing p0 leaves 15 panes under the cap, which makes room for exactly one more.
  ASSERT_TRUE(reg.close(kUser, "p0"));
  EXPECT_EQ(split_error(reg, kUser, "one more"), "<ok>");
}

TEST(PaneRegistry, CloseAndReopen) {
  PaneRegistry reg;
  // Even from a package's namespace the name means the main pane, so the refusal is about closing
  // it and not about a name that is unknown there.
  EXPECT_EQ(reg.close(kPkgA, "MAIN").error().message(), "the main pane cannot be closed");
  EXPECT_EQ(reg.close(kUser, "never").error().message(), "no pane named 'never'");

  const SplitOutcome first = must_split(reg, kUser, "chat");
  // Takes key 2, so that the check below, for a key above 2, rules out both the closed pane's key
  // 1 and this one.
  must_split(reg, kUser, "other");
  auto closed = reg.close(kUser, "Chat");
  ASSERT_TRUE(closed);
  EXPECT_EQ(*closed, first.def.key);
  EXPECT_EQ(reg.close(kUser, "Chat").error().message(), "no pane named 'Chat'");
  EXPECT_FALSE(reg.resolve(kUser, "chat"));

  const SplitOutcome reopened = must_split(reg, kUser, "CHAT");
  EXPECT_TRUE(reopened.created);
  EXPECT_GT(reopened.def.key, 2u) << "keys are never reused";
  // The name id outlives the pane while the key does not. The display name is taken afresh, since
  // the first spelling is kept only as long as the pane is open.
  EXPECT_EQ(reopened.def.name_id, first.def.name_id);
  EXPECT_EQ(*reopened.def.name, "CHAT");
}

TEST(PaneRegistry, ResolveMainFromAnyNamespace) {
  PaneRegistry reg;
  for (const session::PaneNamespace& ns : {kUser, kPkgA}) {
    auto r = reg.resolve(ns, "MAIN");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, 0u);
    EXPECT_TRUE(r->second.is_main);
  }
}

TEST(PaneRegistry, SweepKeepsPanesSplitAgainAfterReload) {
  PaneRegistry reg;
  const session::PaneKey a = must_split(reg, kUser, "a").def.key;
  const session::PaneKey b = must_split(reg, kUser, "b").def.key;
  const session::PaneKey c = must_split(reg, kPkgA, "c").def.key;
  EXPECT_TRUE(reg.sweep_unclaimed().empty()) << "nothing is swept before the first reload";

  reg.advance_generation();
  // Splitting an open pane again claims it for the new generation, here under a different case.
  // Panes a and c, keys 1 and 3, are not claimed and get swept, whatever their namespace; main
  // stays without being split.
  must_split(reg, kUser, "B");
  EXPECT_EQ(reg.sweep_unclaimed(), (std::vector<session::PaneKey>{a, c}));
  EXPECT_EQ(reg.definitions().size(), 2u);
  // Claiming b found the open pane instead of making a new one, so its key is unchanged across the
  // reload.
  EXPECT_EQ(reg.resolve(kUser, "b")->first, b);
  EXPECT_FALSE(reg.resolve(kUser, "a"));
  EXPECT_TRUE(reg.resolve(kUser, "main"));
  // The first sweep removed a and c from the registry, so a second one in the same generation has
  // nothing to return.
  EXPECT_TRUE(reg.sweep_unclaimed().empty());

  // A swept name comes back with its old name id.
  const SplitOutcome again = must_split(reg, kUser, "a");
  EXPECT_TRUE(again.created);
  EXPECT_EQ(again.def.name_id, 1u);
}

}  // namespace
}  // namespace korvel::runtime
