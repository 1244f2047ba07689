// The trigger and alias registry: adding, replacing, enabling and removing
// automations, and what the registry, the name index, the raw-lines flag and
// the recorded deltas show afterwards.

#include "core/automation/manager.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvel::automation {
namespace {

using session::share_text;
using session::share_texts;

// Exercises the Manager's bookkeeping from outside: each test pushes automations into one Manager,
// then compares its trigger and alias lists with the registry it shares with the fixture. An
// automation is identified by isolate, origin and name together, so these constants are the key
// parts that the tests vary one at a time. Changes to the lists mark compiled pattern sets dirty,
// and an explicit rebuild or a processed line brings them up to date. Tests that look at sets or
// clean flags therefore have to do one of those first.
const IsolateId kMain = IsolateId::main();
const IsolateId kPkg = IsolateId::package("ann", "kit", "1.0.0");
const Origin kUser = Origin::user();
const Origin kModule = Origin::module("file:///mods/a.js");

session::SharedLine text_line(std::string text) {
  lines::StyledLine line;
  line.text = std::move(text);
  return std::make_shared<const lines::StyledLine>(std::move(line));
}

// Gives every trigger the same template action and the key parts kMain and kUser; tests needing
// another creator overwrite origin or isolate on the returned request before adding it. Passing an
// empty patterns list with a filled raw list makes a raw-only trigger.
TriggerRequest request(std::string name, std::vector<std::string> patterns,
                       std::vector<std::string> raw = {}, std::vector<std::string> anti = {}) {
  TriggerRequest r;
  r.action = ScriptAction::Template{share_text("say hi")};
  r.origin = kUser;
  r.name = share_text(std::move(name));
  r.patterns = share_texts(std::move(patterns));
  r.raw_patterns = share_texts(std::move(raw));
  r.anti_patterns = share_texts(std::move(anti));
  r.isolate = kMain;
  return r;
}

// GoogleTest constructs a new fixture for each test, so no automation, counter or delta carries
// over. The declaration order matters: manager_ is initialized from queue_ and registry_, which
// must already exist.
class ManagerRegistry : public ::testing::Test {
 protected:
  session::SharedPendingActions queue_ = std::make_shared<session::PendingActions>();
  // Held by both fixture and manager, which lets a test read the entries the manager writes and
  // also plant entries ahead of a push.
  SharedAutomationRegistry registry_ = std::make_shared<AutomationRegistry>();
  Manager manager_{queue_, share_text(";"), registry_};

  // A failed ASSERT_TRUE leaves only this helper, not the calling test, which carries on with the
  // failure recorded. Tests that expect a refusal call push_trigger directly instead.
  void add(const TriggerRequest& r) {
    auto added = manager_.push_trigger(r);
    ASSERT_TRUE(added) << added.error().message();
  }
  // Keeps list order and repeated names, so a comparison shows both the position of a replaced
  // trigger and same-named triggers of different creators.
  std::vector<std::string> trigger_names() const {
    std::vector<std::string> names;
    for (const Trigger& t : manager_.triggers()) names.push_back(t.name);
    return names;
  }
};

// Both sets start dirty although there is nothing to compile, so the first use has to build them.
TEST_F(ManagerRegistry, NewManagerIsEmptyAndDirty) {
  EXPECT_TRUE(manager_.triggers().empty());
  EXPECT_TRUE(manager_.aliases().empty());
  EXPECT_TRUE(manager_.triggers_dirty());
  EXPECT_TRUE(manager_.aliases_dirty());
  EXPECT_FALSE(manager_.record_deltas());
  EXPECT_FALSE(manager_.raw_lines_wanted()->load());
}

TEST_F(ManagerRegistry, ReplacingKeepsThePositionAndResetsCounters) {
  add(request("a", {"x"}));
  add(request("b", {"x"}));
  // Both triggers have the pattern "x", so this one line raises the counters of "a" and "b" to 1
  // and gives the replacement below something to reset.
  ASSERT_TRUE(manager_.process_incoming_line(
      text_line("x")));
  EXPECT_EQ(manager_.triggers()[0].fires, 1u);

  add(request("a", {"y"}));
  EXPECT_EQ(trigger_names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(manager_.triggers()[0].patterns[0].source, "y");
  EXPECT_EQ(manager_.triggers()[0].fires, 0u);
  // The neighbour's counter survives: replacing "a" touches only its own slot.
  EXPECT_EQ(manager_.triggers()[1].fires, 1u);
  EXPECT_TRUE(manager_.triggers_dirty());

  // Same name, other creator: separate automations.
  TriggerRequest other_origin = request("a", {"z"});
  other_origin.origin = kModule;
  add(other_origin);
  TriggerRequest other_isolate = request("a", {"z"});
  other_isolate.isolate = kPkg;
  add(other_isolate);
  // The two extra triggers named "a" are appended, because a different origin or a different
  // isolate alone is enough to make a new key.
  EXPECT_EQ(trigger_names(), (std::vector<std::string>{"a", "b", "a", "a"}));
}

TEST_F(ManagerRegistry, ABadPatternChangesNothing) {
  add(request("a", {"old"}));
  struct Case {
    TriggerRequest request;
    std::string error;
  };
  const Case cases[] = {
      {request("a", {"ok", "fine", "(bad"}), "missing ): (bad"},
      {request("a", {"ok"}, {"[raw"}), "missing ]: [raw"},
      {request("a", {"ok"}, {}, {"anti)"}), "unexpected ): anti)"},
  };
  // Each case puts the faulty expression in a different list. In the first, two valid patterns
  // precede "(bad", so a push that applied patterns as it went would leave a half-replaced
  // trigger. The message is the reason, a colon and the offending pattern.
  for (const Case& c : cases) {
    auto added = manager_.push_trigger(c.request);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().message(), c.error);
  }
  ASSERT_EQ(manager_.triggers().size(), 1u);
  EXPECT_EQ(manager_.triggers()[0].patterns[0].source, "old");
  // The registry must agree with the manager here: a refused replacement leaves the old pattern
  // visible in both.
  EXPECT_EQ(registry_->find(session::AutomationKind::Trigger, kMain, kUser, "a")->pattern, "old");

  auto alias = manager_.push_simple_alias(kMain, kUser, share_text("al"), share_texts({"(x"}),
                                          share_text("y"), std::nullopt);
  ASSERT_FALSE(alias);
  EXPECT_TRUE(manager_.aliases().empty());
  // Checks the outer map, so a refused alias may not even leave an empty inner map for its
  // creator.
  EXPECT_TRUE(registry_->aliases.empty());

  // A script's op writes the entry ahead of the runtime; a refusal puts back
  // what the manager holds.
  registry_->triggers[{kMain, kUser}]["a"] = {"(bad", false};
  // Unlike "a", the name "fresh" has no trigger in the manager, so putting things back means
  // erasing the planted entry rather than restoring one. The alias "al" is the same case for the
  // other kind.
  registry_->triggers[{kMain, kUser}]["fresh"] = {"(bad", true};
  registry_->aliases[{kMain, kUser}]["al"] = {"(x", true};
  ASSERT_FALSE(manager_.push_trigger(request("a", {"(bad"})));
  ASSERT_FALSE(manager_.push_trigger(request("fresh", {"(bad"})));
  ASSERT_FALSE(manager_.push_simple_alias(kMain, kUser, share_text("al"), share_texts({"(x"}), share_text("y"),
                                          std::nullopt));
  const auto* kept = registry_->find(session::AutomationKind::Trigger, kMain, kUser, "a");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->pattern, "old");
  // The planted entry said false, so true shows that the whole entry was rewritten from the
  // manager's trigger, not just its pattern.
  EXPECT_TRUE(kept->enabled);
  EXPECT_EQ(registry_->find(session::AutomationKind::Trigger, kMain, kUser, "fresh"), nullptr);
  EXPECT_EQ(registry_->find(session::AutomationKind::Alias, kMain, kUser, "al"), nullptr);
}

TEST_F(ManagerRegistry, RegistryAndSummaryOfARawOnlyTrigger) {
  // The doubled backslashes are C++ escaping; the expression the manager receives contains the
  // four characters \x1b, which the regex syntax reads as the escape character.
  add(request("raw", {}, {"\\x1b\\[31m", "^\\x1b"}));
  EXPECT_TRUE(manager_.raw_lines_wanted()->load());
  const AutomationEntry* entry = registry_->find(session::AutomationKind::Trigger, kMain, kUser, "raw");
  ASSERT_NE(entry, nullptr);
  // The registry entry shows the first ordinary pattern only, so a raw-only trigger gets an empty
  // string, not its first raw pattern.
  EXPECT_EQ(entry->pattern, "");
  EXPECT_TRUE(entry->enabled);

  add(request("both", {"p1", "p2"}, {"r1"}, {"anti"}));
  const session::AutomationSummary summary =
      Manager::summary(session::AutomationKind::Trigger, manager_.triggers()[1]);
  // The summary joins ordinary patterns and then raw ones with " | "; the anti-pattern is left
  // out. The registry entry for the same trigger is just "p1".
  EXPECT_EQ(*summary.patterns, "p1 | p2 | r1");
  EXPECT_EQ(registry_->find(session::AutomationKind::Trigger, kMain, kUser, "both")->pattern, "p1");
  EXPECT_EQ(*Manager::summary(session::AutomationKind::Trigger, manager_.triggers()[0]).patterns,
            "\\x1b\\[31m | ^\\x1b");

  // Replacing the raw trigger by one without raw patterns turns raw lines off
  // only once no trigger has one; so does removing the last.
  add(request("raw", {"plain"}));
  // Still on because "both" holds the raw pattern "r1", even though "raw" no longer has any.
  EXPECT_TRUE(manager_.raw_lines_wanted()->load());
  manager_.remove_trigger(kMain, kUser, "both");
  EXPECT_FALSE(manager_.raw_lines_wanted()->load());
  add(request("again", {}, {"r"}));
  EXPECT_TRUE(manager_.raw_lines_wanted()->load());
  manager_.remove_trigger(kMain, kUser, "again");
  EXPECT_FALSE(manager_.raw_lines_wanted()->load());
}

TEST_F(ManagerRegistry, EnablingLeavesTheSetsAlone) {
  add(request("a", {"x"}));
  ASSERT_TRUE(manager_.rebuild_trigger_regex_set());
  ASSERT_TRUE(manager_.process_outgoing_line("warm"));  // builds the alias set
  // "none" does not match "x", so the call succeeds without a trigger firing.
  ASSERT_TRUE(manager_.process_incoming_line(
      text_line("none")));
  // Both sets must be clean at this point, otherwise the later checks that toggling does not dirty
  // them would prove nothing.
  ASSERT_FALSE(manager_.triggers_dirty());
  ASSERT_FALSE(manager_.aliases_dirty());

  manager_.enable_trigger(kMain, kUser, "a", false);
  EXPECT_FALSE(manager_.triggers()[0].enabled);
  EXPECT_FALSE(registry_->find(session::AutomationKind::Trigger, kMain, kUser, "a")->enabled);
  EXPECT_FALSE(manager_.triggers_dirty());
  EXPECT_FALSE(manager_.aliases_dirty());

  // Unknown creators, names and kinds are ignored.
  manager_.enable_trigger(kPkg, kUser, "a", true);
  manager_.enable_trigger(kMain, kUser, "nope", true);
  // "a" exists only as a trigger; the alias calls look among aliases and must not reach it.
  manager_.enable_alias(kMain, kUser, "a", true);
  manager_.remove_alias(kMain, kUser, "a");
  // Every enabling call above missed its target, so the trigger is still disabled.
  EXPECT_FALSE(manager_.triggers()[0].enabled);
  EXPECT_FALSE(manager_.triggers_dirty());
}

TEST_F(ManagerRegistry, RemovingRebuildsTheIndex) {
  for (const char* name : {"first", "second", "third"}) add(request(name, {name}));
  // Taking out the middle entry moves "third" from position 2 to 1, which makes any position
  // remembered from before the removal wrong.
  manager_.remove_trigger(kMain, kUser, "second");
  EXPECT_EQ(trigger_names(), (std::vector<std::string>{"first", "third"}));
  EXPECT_EQ(registry_->find(session::AutomationKind::Trigger, kMain, kUser, "second"), nullptr);
  // One creator key remains because "first" and "third" still share it.
  EXPECT_EQ(registry_->triggers.size(), 1u) << "the inner map stays";

  // The index now finds "third" at position 1.
  manager_.enable_trigger(kMain, kUser, "third", false);
  EXPECT_FALSE(manager_.triggers()[1].enabled);
  EXPECT_TRUE(manager_.triggers()[0].enabled);
  // Replacement also goes through the index: a stale entry would append a second "third" or point
  // past the end of the two-element list.
  add(request("third", {"new"}));
  EXPECT_EQ(trigger_names(), (std::vector<std::string>{"first", "third"}));

  manager_.remove_trigger(kMain, kUser, "second");  // twice: nothing happens
  EXPECT_EQ(manager_.triggers().size(), 2u);
}

TEST_F(ManagerRegistry, AliasesAreCreatedPlainAndEnabled) {
  ASSERT_TRUE(manager_.push_simple_alias(kMain, kUser, share_text("t"), share_texts({"^k (.*)"}),
                                         share_text("kill $1"), 2));
  ASSERT_TRUE(manager_.push_javascript_alias(kPkg, kModule, share_text("s"), share_texts({"^s"}),
                                             7, std::nullopt, share_text("send('x')")));
  ASSERT_TRUE(manager_.push_javascript_function_alias(kPkg, kModule, share_text("f"),
                                                      share_texts({"^f"}), 9, std::nullopt,
                                                      std::nullopt));
  ASSERT_EQ(manager_.aliases().size(), 3u);
  // Aliases are stored as Trigger objects too, so the trigger-only fields need neutral values.
  // Absent anti-patterns are a null pointer, not an empty list; code reading them must check
  // first.
  for (const Trigger& alias : manager_.aliases()) {
    EXPECT_TRUE(alias.is_alias);
    EXPECT_TRUE(alias.enabled);
    EXPECT_FALSE(alias.prompt);
    EXPECT_FALSE(alias.line_limit);
    EXPECT_TRUE(alias.raw_patterns.empty());
    EXPECT_EQ(alias.anti_patterns, nullptr);
  }
  EXPECT_EQ(manager_.aliases()[0].fire_limit, 2u);
  EXPECT_EQ(manager_.aliases()[0].action, ScriptAction(ScriptAction::Template{share_text("kill $1")}));
  EXPECT_EQ(manager_.aliases()[1].action, ScriptAction(ScriptAction::Script{7}));
  EXPECT_EQ(manager_.aliases()[2].action, ScriptAction(ScriptAction::JsFunction{9}));
  EXPECT_EQ(registry_->find(session::AutomationKind::Alias, kMain, kUser, "t")->pattern, "^k (.*)");

  // The plain auto return type yields a copy of the variant, so the result does not depend on the
  // lifetime of the summary it came from.
  const auto body = [&](std::size_t i) {
    return Manager::summary(session::AutomationKind::Alias, manager_.aliases()[i]).body.value;
  };
  ASSERT_TRUE(std::holds_alternative<session::AutomationBody::Text>(body(0)));
  EXPECT_EQ(*std::get<session::AutomationBody::Text>(body(0)).text, "kill $1");
  ASSERT_TRUE(std::holds_alternative<session::AutomationBody::Code>(body(1)));
  // Two dereferences: the first opens the optional source, the second reaches the string.
  EXPECT_EQ(**std::get<session::AutomationBody::Code>(body(1)).source, "send('x')");
  ASSERT_TRUE(std::holds_alternative<session::AutomationBody::Code>(body(2)));
  // A function alias pushed without source text still reports a Code body, only with its source
  // unset.
  EXPECT_FALSE(std::get<session::AutomationBody::Code>(body(2)).source);
}

TEST_F(ManagerRegistry, DeltasSkipTheUsersOwnAutomations) {
  TriggerRequest mine = request("mine", {"x"});
  TriggerRequest theirs = request("theirs", {"x"});
  theirs.origin = kModule;
  add(mine);
  add(theirs);
  EXPECT_TRUE(manager_.deltas().empty()) << "not recording yet";

  manager_.set_record_deltas(true);
  // Replace, disable and remove all run on a user-origin trigger while recording is on, so each of
  // the three paths has to skip it.
  add(mine);
  manager_.enable_trigger(kMain, kUser, "mine", false);
  manager_.remove_trigger(kMain, kUser, "mine");
  EXPECT_TRUE(manager_.deltas().empty());

  // "theirs" already exists from before recording began; replacing it is still reported as an
  // upsert, the same as a new automation.
  add(theirs);
  manager_.enable_trigger(kMain, kModule, "theirs", false);
  ASSERT_TRUE(manager_.push_simple_alias(kMain, kModule, share_text("al"), share_texts({"a"}),
                                         share_text("b"), std::nullopt));
  // Same name and isolate as the module's alias, but the user's origin makes it separate, and it
  // must show up in neither the snapshot nor the deltas.
  ASSERT_TRUE(manager_.push_simple_alias(kMain, kUser, share_text("al"), share_texts({"a"}),
                                         share_text("b"), std::nullopt));
  // Taken before the removals below, while "al" and "theirs" still exist. A disabled trigger stays
  // in the snapshot with its flag false.
  const std::vector<session::AutomationSummary> snapshot = manager_.snapshot();
  ASSERT_EQ(snapshot.size(), 2u) << "the user's own are left out";
  EXPECT_EQ(snapshot[0].kind, session::AutomationKind::Alias) << "aliases first";
  EXPECT_EQ(snapshot[1].name, "theirs");
  EXPECT_FALSE(snapshot[1].enabled);
  manager_.remove_alias(kMain, kModule, "al");
  manager_.remove_trigger(kMain, kModule, "theirs");

  // Taking hands over the recorded deltas and leaves the manager's list empty, so each is
  // delivered once.
  const std::vector<session::AutomationDelta> deltas = manager_.take_deltas();
  EXPECT_TRUE(manager_.deltas().empty());
  // In call order: "theirs" upserted, "theirs" disabled, "al" upserted, "al" removed, "theirs"
  // removed.
  ASSERT_EQ(deltas.size(), 5u);
  // get_if returns null when the delta holds another alternative, so the assertion must come
  // before the dereference.
  const auto* upserted = std::get_if<session::AutomationDelta::Upserted>(&deltas[0].value);
  ASSERT_NE(upserted, nullptr);
  EXPECT_EQ(upserted->summary.name, "theirs");
  EXPECT_EQ(upserted->summary.kind, session::AutomationKind::Trigger);
  const auto* changed = std::get_if<session::AutomationDelta::EnabledChanged>(&deltas[1].value);
  ASSERT_NE(changed, nullptr);
  EXPECT_FALSE(changed->enabled);
  EXPECT_EQ(changed->origin, kModule);
  const auto* alias_added = std::get_if<session::AutomationDelta::Upserted>(&deltas[2].value);
  ASSERT_NE(alias_added, nullptr);
  EXPECT_EQ(alias_added->summary.kind, session::AutomationKind::Alias);
  const auto* alias_removed = std::get_if<session::AutomationDelta::Removed>(&deltas[3].value);
  ASSERT_NE(alias_removed, nullptr);
  EXPECT_EQ(alias_removed->kind, session::AutomationKind::Alias);
  const auto* removed = std::get_if<session::AutomationDelta::Removed>(&deltas[4].value);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->name, "theirs");
}

TEST_F(ManagerRegistry, RebuiltSetsFollowTheLists) {
  TriggerRequest prompt = request("p", {"a", "b"});
  prompt.prompt = true;
  add(request("t0", {"x"}));
  add(prompt);
  add(request("raw", {}, {"r"}));
  TriggerRequest limited = request("l", {"y"});
  limited.line_limit = 3;
  add(limited);
  ASSERT_TRUE(manager_.rebuild_trigger_regex_set());
  using V = std::vector<std::uint32_t>;
  // One slot per ordinary pattern, holding its trigger's list position: t0 is 0, both patterns of
  // p give 1, raw at 2 contributes none, l is 3. The prompt trigger is in this set as well as in
  // the prompt set.
  EXPECT_EQ(manager_.trigger_set().owner_of_pattern, (V{0, 1, 1, 3}));
  // Index of each pattern within its own trigger; only "b", the second pattern of p, gets 1.
  EXPECT_EQ(manager_.trigger_set().position_in_owner, (V{0, 0, 1, 0}));
  EXPECT_EQ(manager_.prompt_trigger_set().owner_of_pattern, (V{1, 1}));
  EXPECT_EQ(manager_.raw_trigger_set().owner_of_pattern, (V{2}));
  EXPECT_TRUE(manager_.prompt_raw_trigger_set().owner_of_pattern.empty());
  EXPECT_EQ(manager_.line_limited(), (V{3}));

  manager_.remove_trigger(kMain, kUser, "t0");
  // The removal shifts every later trigger down by one. No pattern matches "-", so the line serves
  // only to make the manager rebuild its dirty sets.
  ASSERT_TRUE(manager_.process_incoming_line(
      text_line("-")));
  // With t0 gone, p is at 0 and l at 2, giving 0, 0, 2; the line-limited list has to be renumbered
  // along with the sets.
  EXPECT_EQ(manager_.trigger_set().owner_of_pattern, (V{0, 0, 2}));
  EXPECT_EQ(manager_.line_limited(), (V{2}));
}

}  // namespace
}  // namespace korvel::automation
