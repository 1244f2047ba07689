/*
 * Checks model code without a view, by filling plain values and asking questions of them. Live
 * automations take a snapshot and then a batch of changes, matched by creator, name and kind. The
 * package graph is filled by hand through its public fields, and its answers are derived from the
 * flags and requirement edges together. The remaining tests are tables for splitting specifiers
 * and for deciding which scripts are marked as faulty.
 */
#include <gtest/gtest.h>

#include "ui/windows/automations_window/model/live_automations.h"
#include "ui/windows/automations_window/model/package_graph.h"

namespace korvel::ui::automations_window::model {
namespace {

using session::AutomationDelta;
using session::AutomationKind;
using session::Origin;

session::AutomationSummary summary(Origin origin, std::string name, AutomationKind kind, bool enabled = true) {
  session::AutomationSummary s;
  s.origin = std::move(origin);
  s.name = std::move(name);
  s.kind = kind;
  s.enabled = enabled;
  s.patterns = std::make_shared<const std::string>("^a$ | ^b$");
  return s;
}

TEST(LiveAutomations, ASnapshotThenChangesByCreator) {
  LiveAutomations live;
  const auto pkg = Origin::package("ann", "combat", "1.2.0");
  // The snapshot has two creators: module `m` with an alias and a trigger, and a package with one
  // trigger. The lookup further down finds that package by owner and name, without its version.
  live.reset({summary(Origin::module("m"), "a1", AutomationKind::Alias),
              summary(Origin::module("m"), "t1", AutomationKind::Trigger), summary(pkg, "t2", AutomationKind::Trigger)});
  live.apply({
      {AutomationDelta::EnabledChanged{"t1", Origin::module("m"), false, AutomationKind::Trigger}},
      // Unknown names and creators change nothing.
      {AutomationDelta::EnabledChanged{"nope", Origin::module("m"), false, AutomationKind::Trigger}},
      {AutomationDelta::Removed{"a1", Origin::module("other"), AutomationKind::Alias}},
      {AutomationDelta::EnabledChanged{"a1", Origin::module("m"), false, AutomationKind::Trigger}},
      {AutomationDelta::Removed{"t2", pkg, AutomationKind::Trigger}},
  });
  const auto* m = live.module("m");
  ASSERT_NE(m, nullptr);
  // Two changes named a1 and neither took effect: one came from another creator, the other carried
  // the wrong kind. A name alone is not enough to match.
  EXPECT_TRUE(m->aliases.at("a1").enabled);
  EXPECT_FALSE(m->triggers.at("t1").enabled);
  EXPECT_EQ(*m->triggers.at("t1").pattern, "^a$ | ^b$");
  // The last automation gone, its creator stays with empty lists.
  const auto* p = live.package("ann", "combat");
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->triggers.empty());
  // A change from an unknown creator must not create an entry for it as a side effect.
  EXPECT_EQ(live.module("other"), nullptr);
  EXPECT_EQ(live.creators().size(), 2U);

  // A snapshot replaces what was there, so an empty one also drops creators that had been kept
  // with empty lists.
  live.reset({});
  EXPECT_TRUE(live.creators().empty());
}

TEST(PackageGraph, EffectiveEnablingAndControl) {
  const std::string a = "korvel://o/a", b = "korvel://o/b", c = "korvel://o/c", d = "korvel://o/d";
  struct Case {
    const char* name;
    PackageGraph graph;
    std::string key;
    bool effective;
    bool controllable;
  };
  // Two packages that require each other, neither installed nor on. A walk up the requirers has to
  // stop at a package it has already seen, or this case would not end.
  PackageGraph cycle;
  cycle.requirements[a] = {{b, "^1"}};
  cycle.requirements[b] = {{a, "^1"}};
  // Only a is on. That makes b effective through a, and b in turn holds a, so neither can be
  // switched although b's own flag is off.
  PackageGraph cycle_on = cycle;
  cycle_on.installed = {a, b};
  cycle_on.enabled = {{a, true}, {b, false}};
  PackageGraph lone;
  lone.installed = {c};
  lone.enabled = {{c, false}};
  // `d` is known just as something `a` requires, and `a` is itself neither installed nor enabled
  // here. So `d` is a dependency only, and its edge is inactive.
  lone.requirements[a] = {{d, "*"}};
  // A local package's flag is its lock entry's: off when the lock does not
  // run it, and then it holds up nothing it requires.
  PackageGraph local;
  local.local = {"local:mine"};
  local.installed = {c};
  local.enabled = {{"local:mine", false}, {c, false}};
  local.requirements["local:mine"] = {{c, ""}};
  // Differs from `local` in one flag, so the changed answers for `c` come from the requirer
  // running and from nothing else.
  PackageGraph local_on = local;
  local_on.enabled["local:mine"] = true;
  const Case cases[] = {
      {"a cycle with nothing on ends", cycle, a, false, false},
      {"on through the cycle", cycle_on, b, true, false},
      {"a itself is held by b", cycle_on, a, true, false},
      {"nobody requires it, off", lone, c, false, true},
      {"known only as a requirement", lone, d, false, false},
      {"local, not run by the lock", local, "local:mine", false, true},
      {"what an idle local package requires stays switchable", local, c, false, true},
      {"local, run by the lock", local_on, "local:mine", true, true},
      {"what a running local package requires is held on", local_on, c, true, false},
      {"unknown key", lone, "korvel://x/y", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.graph.effectively_enabled(c.key), c.effective);
    EXPECT_EQ(c.graph.controllable(c.key), c.controllable);
  }
  EXPECT_TRUE(lone.is_dep_only(d));
  EXPECT_EQ(cycle_on.enabled_dependents(b), std::vector<std::string>{a});
  // An edge counts while its requiring end is on: `a` is enabled in the first graph and unknown to
  // the second.
  EXPECT_TRUE(cycle_on.dep_edge_active(a, b));
  EXPECT_FALSE(lone.dep_edge_active(a, d));
}

TEST(PackageGraph, SpecifiersAndDisplayNames) {
  using P = std::optional<std::pair<std::string, std::string>>;
  struct Case {
    std::string_view text;
    P parsed;
  };
  for (const auto& c : {Case{"korvel://a/b", P{{"a", "b"}}}, Case{"korvel://a/b/c", P{{"a/b", "c"}}},
                        Case{"korvel://ab", std::nullopt}, Case{"korvel:///b", std::nullopt},
                        Case{"korvel://a/", std::nullopt}, Case{"npm://a/b", std::nullopt}, Case{"korvel:/", std::nullopt}}) {
    EXPECT_EQ(parse_specifier(c.text), c.parsed) << c.text;
  }
  EXPECT_EQ(package_display_name("korvel://a/b"), "b");
  // Display names are more lenient than parsing: this specifier does not parse, yet it gives an
  // empty name rather than a failure.
  EXPECT_EQ(package_display_name("korvel://a/"), "");
  EXPECT_EQ(package_display_name("local:mine"), "mine") << "the name, never the graph's key";
}

TEST(ScriptErrors, OnlyPatternsTheEngineRejectsAreMarked) {
  auto alias = [](std::string pattern, config::ScriptLang lang) {
    config::AliasDefinition a;
    a.pattern = std::move(pattern);
    a.language = lang;
    return Script{a};
  };
  // The fixed patterns are one valid and one empty, so an empty entry beside a good one is no
  // error, and the outcome depends on the anti-patterns alone.
  auto trigger = [](std::vector<std::string> anti) {
    config::TriggerDefinition t;
    t.patterns = std::vector<std::string>{"^ok$", ""};
    t.anti_patterns = std::move(anti);
    return Script{t};
  };
  // Leaves both lists open, so that an absent list and a list holding only empty strings can be
  // told apart in the table.
  auto empty_trigger = [](std::optional<std::vector<std::string>> patterns,
                          std::optional<std::vector<std::string>> anti) {
    config::TriggerDefinition t;
    t.patterns = std::move(patterns);
    t.anti_patterns = std::move(anti);
    return Script{t};
  };
  auto raw_trigger = [] {
    config::TriggerDefinition t;
    t.raw_patterns = std::vector<std::string>{"^raw$"};
    return Script{t};
  };
  struct Case {
    const char* name;
    Script script;
    bool error;
  };
  // The plain and JS rows share "(unclosed" to show that the pattern syntax is checked for plain
  // aliases only, while an empty pattern is an error for both. A trigger needs one non-empty
  // pattern, raw or not; an anti-pattern alone does not make it valid. "[z-a]" fails as a reversed
  // range.
  const Case cases[] = {
      {"plain, bad", alias("(unclosed", config::ScriptLang::Plaintext), true},
      {"JS, same pattern", alias("(unclosed", config::ScriptLang::JS), false},
      {"plain, empty (the session skips it)", alias("", config::ScriptLang::Plaintext), true},
      {"JS, empty", alias("", config::ScriptLang::JS), true},
      {"named group in the common form", alias("(?<who>\\w+)", config::ScriptLang::Plaintext), false},
      {"look-behind", alias("(?<=a)b", config::ScriptLang::Plaintext), true},
      {"trigger, bad anti-pattern", trigger({"[z-a]"}), true},
      {"trigger, good", trigger({"^no$"}), false},
      {"trigger, only empty patterns", empty_trigger(std::vector<std::string>{"", ""}, std::nullopt), true},
      {"trigger, only an anti-pattern", empty_trigger(std::nullopt, std::vector<std::string>{"^x$"}), true},
      {"trigger, a raw pattern alone", raw_trigger(), false},
      {"hotkey", Script{config::HotkeyDefinition{}}, false},
      {"folder", Script{Folder{}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(script_has_error(c.script), c.error) << c.name;
}

}  // namespace
}  // namespace korvel::ui::automations_window::model
