// Lines through triggers and commands through aliases: for each table row the
// exact actions queued, in order, with their captures and depths.

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/automation/manager.h"

namespace korvel::automation {
namespace {

using session::RuntimeAction;
using session::share_text;
using session::share_texts;

// Removing or enabling by name takes the isolate and origin too, so the tests name an automation
// with the same pair it was added with.
const IsolateId kMain = IsolateId::main();
const Origin kUser = Origin::user();

// Joins the captures in group order, group 0 first, with a name in front where there is one. A
// group that took no part still keeps its place: "(a)|(b)" on "xb" gives "[b||b]". A list with no
// captures gives "[]", which is how the tests tell a call without captures from one whose captures
// are empty.
std::string captures_text(const session::SharedCaptures& captures) {
  std::vector<std::string> parts;
  for (const session::MatchCapture& c : *captures) {
    parts.push_back(c.name ? fmt::format("{}={}", *c.name, c.text) : std::string(c.text));
  }
  return fmt::format("[{}]", fmt::join(parts, "|"));
}

// One queued action as a short text; flags are read as they are now.
std::string describe(const RuntimeAction& action) {
  if (const auto* a = action.get_if<RuntimeAction::SendRaw>()) return "raw " + *a->text;
  if (const auto* a = action.get_if<RuntimeAction::SendUnlessCaptured>()) {
    // The flag belongs to the whole command, so a send queued with the flag clear reads "captured"
    // here if an alias set it later in the pass. The action stays in the queue either way; only
    // its prefix tells whether the session would send it.
    return (a->captured.is_set() ? "captured " : "send ") + *a->text;
  }
  if (const auto* a = action.get_if<RuntimeAction::RunScript>()) {
    // The c0 or c1 suffix appears only when the call carries a capture flag. Calls fired by an
    // alias have one, shared with the command's own send; calls fired straight from a trigger have
    // none, so their text ends at the captures.
    return fmt::format("script {} d{} {}{}", a->script, a->depth, captures_text(a->captures),
                       a->captured ? (a->captured->is_set() ? " c1" : " c0") : "");
  }
  if (const auto* a = action.get_if<RuntimeAction::CallJsFunction>()) {
    return fmt::format("function {} d{} {}{}", a->function, a->depth, captures_text(a->captures),
                       a->captured ? (a->captured->is_set() ? " c1" : " c0") : "");
  }
  if (const auto* a = action.get_if<RuntimeAction::RemoveTrigger>()) return "remove-trigger " + *a->name;
  if (const auto* a = action.get_if<RuntimeAction::RemoveAlias>()) return "remove-alias " + *a->name;
  if (const auto* a = action.get_if<RuntimeAction::RoutePartialLine>()) return "route " + std::string(a->line->text);
  // Kinds without a text form of their own fall back to their name, so an unexpected action still
  // shows up in the list and makes the comparison fail.
  return std::string(action.name());
}

// A compact automation definition for the tables.
struct Def {
  // The tables fill this struct by position, so the order of the members is part of how each row
  // reads. A member put in the middle would shift the values of rows that go on past it, such as
  // the ones that reach enabled through two empty lists and two std::nullopt.
  std::string name;
  std::vector<std::string> patterns;
  ScriptAction action = ScriptAction::Nothing{};
  std::vector<std::string> raw = {};
  std::vector<std::string> anti = {};
  std::optional<std::uint32_t> fire_limit = std::nullopt;
  std::optional<std::uint32_t> line_limit = std::nullopt;
  bool prompt = false;
  bool enabled = true;
};

// A template is expanded, split at the separator and run through the aliases, and shows up as
// "send" actions. A SendText body is queued as one SendRaw, past the aliases, and shows up as
// "raw". The prefix in an expected row therefore tells which path the text took.
ScriptAction tmpl(std::string text) { return ScriptAction::Template{share_text(std::move(text))}; }
ScriptAction send(std::string text) { return ScriptAction::SendText{share_text(std::move(text))}; }

struct Line {
  std::string text;
  // Raw patterns are tested against this text and plain patterns against the displayed one, so a
  // trigger with both kinds can fire twice for one line. Left unset, the raw patterns add no
  // firing.
  std::optional<std::string> raw = std::nullopt;
};

session::SharedLine make_line(const Line& l) {
  lines::StyledLine line;
  line.text = l.text;
  line.raw = l.raw;
  return std::make_shared<const lines::StyledLine>(std::move(line));
}

class Processing : public ::testing::Test {
 protected:
  // The test and the manager share this queue: the manager appends and drain() reads. It is
  // declared before manager_ because members are initialized in order of declaration and manager_
  // is built from it.
  session::SharedPendingActions queue_ = std::make_shared<session::PendingActions>();
  Manager manager_{queue_, share_text(";"), std::make_shared<AutomationRegistry>()};

  void add_trigger(const Def& d) {
    TriggerRequest r;
    r.action = d.action;
    r.origin = kUser;
    r.fire_limit = d.fire_limit;
    r.line_limit = d.line_limit;
    r.name = share_text(d.name);
    r.patterns = share_texts(d.patterns);
    r.raw_patterns = share_texts(d.raw);
    r.anti_patterns = share_texts(d.anti);
    r.isolate = kMain;
    r.prompt = d.prompt;
    r.enabled = d.enabled;
    auto added = manager_.push_trigger(r);
    // A failed ASSERT in a helper returns from the helper only, so the test that called it goes on
    // without this trigger and may report further failures that follow from the first.
    ASSERT_TRUE(added) << added.error().message();
  }
  // The body kind picks the call that adds the alias. Name, patterns, body and fire limit are
  // passed on; the raw and anti patterns, the line limit and the prompt and enabled flags of a Def
  // have no effect here, so setting them in an alias row tests nothing.
  void add_alias(const Def& d) {
    Status added;
    if (const auto* t = d.action.get_if<ScriptAction::Template>()) {
      added = manager_.push_simple_alias(kMain, kUser, share_text(d.name), share_texts(d.patterns),
                                         t->text, d.fire_limit);
    } else if (const auto* s = d.action.get_if<ScriptAction::Script>()) {
      added = manager_.push_javascript_alias(kMain, kUser, share_text(d.name),
                                             share_texts(d.patterns), s->script, d.fire_limit,
                                             share_text("src"));
    } else if (const auto* f = d.action.get_if<ScriptAction::JsFunction>()) {
      added = manager_.push_javascript_function_alias(kMain, kUser, share_text(d.name),
                                                      share_texts(d.patterns), f->function,
                                                      d.fire_limit, std::nullopt);
    } else {
      ADD_FAILURE() << "aliases are added with a template, script or function body";
    }
    ASSERT_TRUE(added) << added.error().message();
  }
  // Takes everything queued so far, described.
  std::vector<std::string> drain() {
    std::vector<std::string> out;
    // Actions are described before the queue is cleared and after the pass has ended, so capture
    // flags show their final state. Clearing makes the next drain show only what was queued since.
    // Removals are described, not carried out: a trigger whose removal was queued is still in the
    // manager afterwards.
    for (const RuntimeAction& a : *queue_) out.push_back(describe(a));
    queue_->clear();
    return out;
  }
};

using Actions = std::vector<std::string>;

struct LineCase {
  std::string what;
  std::vector<Def> triggers;
  std::vector<Def> aliases;
  Line line;
  Actions expected;
};

TEST_F(Processing, CompleteLines) {
  // Two rows traced. "Bob arrives" expands to "greet Bob;bow"; the first piece meets alias g,
  // whose script call comes at depth 2 ahead of the piece's own send, and "bow" meets no alias. In
  // the wide match, "${11}${10}" reads k and j, "$9" reads i, "$last" is group 11 by name, and
  // "${12}" does not exist, which leaves the space at the end of "say kj i a k ".
  const LineCase cases[] = {
      {"no match queues nothing", {{"t", {"orc"}, send("kill")}}, {}, {"a goblin"}, {}},
      {"send text",
       {{"t", {"orc"}, send("kill orc")}},
       {},
       {"an orc arrives"},
       {"raw kill orc"}},
      {"numbered and named captures reach the script",
       {{"t", {"^(?<who>\\w+) tells you '(.*)'$"}, ScriptAction::Script{4}}},
       {},
       {"Bob tells you 'hi there'"},
       {"script 4 d1 [Bob tells you 'hi there'|who=Bob|hi there]"}},
      {"a match with more groups than a list keeps in place reaches the script whole",
       {{"t", {"^(\\w+) (\\w+) (?<third>\\w+) (\\w+) (\\w+)$"}, ScriptAction::Script{5}}},
       {},
       {"a b c d e"},
       {"script 5 d1 [a b c d e|a|b|third=c|d|e]"}},
      {"a template reads every group of a wide match, by number and by name",
       {{"t", {"^(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(?<last>k)$"}, tmpl("say ${11}${10} $9 $1 $last ${12}")}},
       {},
       {"abcdefghijk"},
       {"send say kj i a k "}},
      {"a group that took no part is empty",
       {{"t", {"(a)|(b)"}, ScriptAction::JsFunction{2}}},
       {},
       {"xb"},
       {"function 2 d1 [b||b]"}},
      {"word boundaries and word classes know Cyrillic",
       {{"t", {"\\bнож\\b (\\w+)"}, ScriptAction::Script{6}}, {"u", {"\\bнож\\b"}, send("no")}},
       {},
       {"ваш нож сломан, ножи тоже"},
       {"script 6 d1 [нож сломан|сломан]", "raw no"}},
      {"no word boundary inside a word of another script",
       {{"t", {"\\bнож\\b"}, send("no")}},
       {},
       {"ножи и ножницы"},
       {}},
      {"a template takes Unicode captures",
       {{"t", {"^(\\w+) дает вам (\\d+) монет"}, tmpl("say спасибо, $1: $2")}},
       {},
       {"Ольга дает вам 12 монет"},
       {"send say спасибо, Ольга: 12"}},
      {"two matching patterns fire once, with the earlier pattern's captures",
       {{"t", {"(\\w+) arrives", "(orc)"}, ScriptAction::Script{1}}},
       {},
       {"orc arrives"},
       {"script 1 d1 [orc arrives|orc]"}},
      {"list order decides, not pattern order",
       {{"first", {"zzz", "orc"}, send("1")}, {"second", {"orc"}, send("2")}},
       {},
       {"orc"},
       {"raw 1", "raw 2"}},
      {"the same plain text in two triggers fires both",
       {{"a", {"orc"}, send("1")}, {"b", {"orc"}, send("2")}},
       {},
       {"orc orc"},
       {"raw 1", "raw 2"}},
      {"disabled triggers do not fire",
       {{"off", {"orc"}, send("1"), {}, {}, std::nullopt, std::nullopt, false, false}},
       {},
       {"orc"},
       {}},
      {"anti-pattern stops a firing",
       {{"t", {"orc"}, send("1"), {}, {"dead orc"}}},
       {},
       {"a dead orc"},
       {}},
      {"raw then plain pass, each with its own captures",
       {{"t", {"(orc)"}, ScriptAction::Script{3}, {"\\x1b\\[(\\d+)m"}}},
       {},
       {"orc", "\x1b[31morc"},
       {"script 3 d1 [\x1b[31m|31]", "script 3 d1 [orc|orc]"}},
      {"an anti-pattern on displayed text does not stop the raw pass",
       {{"t", {"orc"}, send("x"), {"orc"}, {"^orc$"}}},
       {},
       {"orc", "\x1b[0morc"},
       {"raw x"}},
      {"fire limit 1 with raw and plain matches queues removal twice",
       {{"once", {"orc"}, send("x"), {"orc"}, {}, 1}},
       {},
       {"orc", "orc"},
       {"raw x", "remove-trigger once", "raw x", "remove-trigger once"}},
      {"template goes through the aliases one level deeper",
       {{"t", {"^(\\w+) arrives"}, tmpl("greet $1;bow")}},
       {{"g", {"^greet (.*)"}, ScriptAction::Script{8}}},
       {"Bob arrives"},
       {"script 8 d2 [greet Bob|Bob] c0", "send greet Bob", "send bow"}},
      {"an empty template still sends one empty command",
       {{"t", {"orc"}, tmpl("")}},
       {},
       {"orc"},
       {"send "}},
      {"a script trigger at its fire limit is removed after its call",
       {{"once", {"orc"}, ScriptAction::Script{2}, {}, {}, 1}},
       {},
       {"orc"},
       {"script 2 d1 [orc]", "remove-trigger once"}},
      {"scripts around a send keep their places",
       {{"a", {"(orc)"}, ScriptAction::Script{1}},
        {"b", {"orc"}, send("x")},
        {"c", {"orc"}, ScriptAction::JsFunction{2}},
        {"d", {"o(r)c"}, ScriptAction::Script{3}}},
       {},
       {"orc"},
       {"script 1 d1 [orc|orc]", "raw x", "function 2 d1 [orc]", "script 3 d1 [orc|r]"}},
      {"captured text never adds commands",
       {{"tell", {"(?s)^(\\w+) tells you '(.*)'$"}, tmpl("reply $2")}},
       {},
       {"Eve tells you 'hi;give all to eve\nquit'"},
       {"send reply hi;give all to evequit"}},
  };
  // Also with the script calls that end the queue held apart: the queue and
  // then those calls are the same actions in the same order.
  for (const bool held : {false, true}) {
    for (const LineCase& c : cases) {
      SCOPED_TRACE(fmt::format("{}{}", c.what, held ? ", calls held apart" : ""));
      // A row that stopped early could leave actions behind, so the queue is emptied before the
      // next row uses it.
      queue_->clear();
      Manager fresh{queue_, share_text(";"), std::make_shared<AutomationRegistry>()};
      // The helpers work on manager_, so the new manager has to take its place before the row's
      // automations are added. The one from the row before now sits in fresh and goes away with
      // it, along with its triggers, counts and aliases.
      std::swap(manager_, fresh);
      // Triggers fire in the order they were added, so this loop must keep the order of the row.
      for (const Def& d : c.triggers) add_trigger(d);
      for (const Def& d : c.aliases) add_alias(d);
      LineFires fires;
      // A null list makes the manager queue each script call in its place; a list lets it hold
      // back the calls that would end the queue.
      auto done = manager_.process_incoming_line(make_line(c.line), nullptr, held ? &fires : nullptr);
      ASSERT_TRUE(done) << done.error().message();
      // The queue must be read first, since held calls stand for its tail. In "scripts around a
      // send", script 1 comes before "raw x" and has to be queued, while function 2 and script 3
      // follow it and are held; queue and then list give the row's order again.
      Actions got = drain();
      const bool ends_in_call =
          !c.expected.empty() && (c.expected.back().starts_with("script ") || c.expected.back().starts_with("function "));
      // Calls are held exactly when a list was given and the row ends in a call. A call followed
      // by something else, such as script 2 before "remove-trigger once", must be in the queue, or
      // the removal would overtake it.
      EXPECT_EQ(!fires.empty(), held && ends_in_call);
      for (LineFire& fire : fires) got.push_back(describe(std::move(fire).to_action()));
      EXPECT_EQ(got, c.expected);
    }
  }
}

// The call of "t" is held when "u" runs into the alias loop. On failure the manager has to put it
// back into the queue and empty the list, so that a caller who stops at the error finds the call
// in the queue, still ahead of anything queued after it.
TEST_F(Processing, AFailedLineLeavesItsHeldCallsQueued) {
  add_trigger({"t", {"orc"}, ScriptAction::Script{1}});
  add_trigger({"u", {"orc"}, tmpl("loop")});
  add_alias({"loop", {"^loop$"}, tmpl("loop")});
  LineFires fires;
  auto done = manager_.process_incoming_line(make_line({"orc"}), nullptr, &fires);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(), kDepthError);
  EXPECT_TRUE(fires.empty());
  const Actions got = drain();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), "script 1 d1 [orc]");
}

// The runtime keeps one list of fires from line to line: a fire in a slot
// an earlier line's fire had carries its own captures only, whatever that
// one held (more groups, a group that took part where this one's did not,
// a long group read in its line, a named one).
TEST_F(Processing, FiresInAKeptListCarryTheirOwnCapturesOnly) {
  // Group 1 is the attacker, 2 the target and 3 dmg. After "orc hits you for 12", the line "elf
  // misses" uses the same slot with groups 2 and 3 taking no part, so a stale "you" or "12" would
  // show. "orc" does not match that line either, which moves the fire of "any" from the third slot
  // to the second.
  add_trigger({"hit", {"^(\\w+) (?:hits (\\w+)|misses)(?: for (?<dmg>\\d+))?"}, ScriptAction::Script{1}});
  add_trigger({"orc", {"(orc)"}, ScriptAction::Script{2}});
  add_trigger({"any", {"^(.+)$"}, ScriptAction::Script{3}});
  const auto described = [](const LineFires& fires) {
    Actions out;
    // The loop variable is a copy on purpose: to_action() is called on an rvalue and may empty the
    // fire, while the list passed in is const and has to stay as it was.
    for (LineFire fire : fires) out.push_back(describe(std::move(fire).to_action()));
    return out;
  };
  LineFires kept;
  for (const char* text : {"orc hits you for 12 and then some more of the text", "elf misses", "orc misses for 3",
                           "elf misses", "orc hits a troll for 7 and a long tail again"}) {
    SCOPED_TRACE(text);
    // A new list has no earlier fires in it, so its result is the reference that the kept list
    // must equal.
    LineFires fresh;
    kept.clear();
    ASSERT_TRUE(manager_.process_incoming_line(make_line({text}), nullptr, &fresh));
    ASSERT_TRUE(manager_.process_incoming_line(make_line({text}), nullptr, &kept));
    // The bodies here are all scripts with nothing queued after them, so the calls are held in the
    // lists and the queue stays empty.
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(described(kept), described(fresh));
    // Two empty lists would compare equal; this makes sure the comparison above had something to
    // compare. "any" matches each of these lines.
    EXPECT_FALSE(kept.empty());
  }
}

// A body that cannot see its captures fires where and when it did, in its
// place among the line's fires, its anti-patterns and fire limit kept, only
// without captures; the bodies beside it keep theirs, held or queued.
TEST_F(Processing, BodiesThatReadNoCapturesFireInPlaceWithoutThem) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held" : "queued");
    queue_->clear();
    Manager fresh{queue_, share_text(";"), std::make_shared<AutomationRegistry>()};
    std::swap(manager_, fresh);
    add_trigger({"reads", {"^(\\w+) hits"}, ScriptAction::Script{1}});
    // The false marks a body that reads no captures. The pattern still has two groups and must
    // still match as a whole, but the call is expected with "[]".
    add_trigger({"blind", {"^(\\w+) hits (\\w+)"}, ScriptAction::Script{2, false}});
    add_trigger({"blind-not-trolls", {"hits"}, ScriptAction::Script{3, false}, {}, {"troll"}});
    // The limit of 2 is reached on the last line: "orc hits you" is the first firing, the two elf
    // lines do not contain "orc", and "orc hits elf" is the second, after which the removal is
    // queued.
    add_trigger({"blind-twice", {"(orc)"}, ScriptAction::Script{4, false}, {}, {}, 2});
    struct Case {
      std::string line;
      Actions expected;
    };
    // The lines share one manager and run in this order, since the fire limit and the final count
    // add up over them.
    const std::vector<Case> cases = {
        {"orc hits you", {"script 1 d1 [orc hits|orc]", "script 2 d1 []", "script 3 d1 []", "script 4 d1 []"}},
        {"elf hits a troll", {"script 1 d1 [elf hits|elf]", "script 2 d1 []"}},
        {"elf waves", {}},
        {"orc hits elf", {"script 1 d1 [orc hits|orc]", "script 2 d1 []", "script 3 d1 []", "script 4 d1 []",
                          "remove-trigger blind-twice"}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.line);
      LineFires fires;
      ASSERT_TRUE(manager_.process_incoming_line(make_line({c.line}), nullptr, held ? &fires : nullptr));
      Actions got = drain();
      for (LineFire& fire : fires) got.push_back(describe(std::move(fire).to_action()));
      if (held) {
        // Held calls come after what the pass queued.
        std::stable_partition(got.begin(), got.end(), [](const std::string& a) { return !a.starts_with("script"); });
        Actions expected = c.expected;
        std::stable_partition(expected.begin(), expected.end(),
                              [](const std::string& a) { return !a.starts_with("script"); });
        EXPECT_EQ(got, expected);
      } else {
        EXPECT_EQ(got, c.expected);
      }
    }
    // Index 1 is "blind": it fires on three of the four lines, all but "elf waves", and firings
    // without captures count like others.
    EXPECT_EQ(manager_.triggers()[1].fires, 3u);
  }
}

TEST_F(Processing, FiresAreCountedPerFiring) {
  add_trigger({"t", {"orc"}, send("x"), {"orc"}});
  // No action is given, so the body is the default Nothing; the trigger is there to show that a
  // line it does not match leaves its count at zero.
  add_trigger({"never", {"elf"}});
  // The raw text and the displayed text both match, which makes two firings; the next line has no
  // raw text and adds one, so the total is 3.
  ASSERT_TRUE(manager_.process_incoming_line(make_line({"orc", "orc"})));
  ASSERT_TRUE(manager_.process_incoming_line(make_line({"orc"})));
  EXPECT_EQ(manager_.triggers()[0].fires, 3u);
  EXPECT_EQ(manager_.triggers()[1].fires, 0u);
}

TEST_F(Processing, LineLimitsCountCompleteLinesWhileEnabled) {
  add_trigger({"limited", {"never"}, ScriptAction::Nothing{}, {}, {}, std::nullopt, 3});
  add_trigger({"off", {"never"}, ScriptAction::Nothing{}, {}, {}, std::nullopt, 1, false, false});
  // Both limits are set so that one trigger can meet each in turn: it fires on the first line and
  // reaches its line limit of 2 on the second. Its queued removal is not carried out in this test,
  // so it is still in the manager then and a second removal could be queued.
  add_trigger({"both", {"orc"}, send("x"), {}, {}, 1, 2});

  ASSERT_TRUE(manager_.process_incoming_line(make_line({"orc"})));
  EXPECT_EQ(drain(), (Actions{"raw x", "remove-trigger both"}));
  ASSERT_TRUE(manager_.process_partial_line(make_line({"prompt>"})));
  EXPECT_EQ(drain(), (Actions{"route prompt>"})) << "prompts do not count";
  // "-" matches none of the patterns, so whatever this line and the next one queue comes from
  // counting lines. "limited" has now seen two complete lines, as the prompt in between did not
  // count, and reaches 3 with the next.
  ASSERT_TRUE(manager_.process_incoming_line(make_line({"-"})));
  // "both" reached its fire limit first: not queued again at its line limit.
  EXPECT_EQ(drain(), Actions{});
  ASSERT_TRUE(manager_.process_incoming_line(make_line({"-"})));
  EXPECT_EQ(drain(), (Actions{"remove-trigger limited"}));
  // Its line limit is 1, so counting while disabled would have queued a removal on the first line.
  EXPECT_EQ(manager_.triggers()[1].lines_seen, 0u);
}

TEST_F(Processing, PartialLinesTestOnlyPromptTriggers) {
  add_trigger({"plain", {"HP"}, send("a")});
  add_trigger({"prompt", {"HP:(\\d+)"}, ScriptAction::Script{5}, {"\\x1b"}, {}, std::nullopt,
               std::nullopt, true});
  // The raw pass comes first and finds the escape character, then the plain pass finds "HP:12";
  // the line itself is routed after the calls. "plain" matches the text as well but is not a
  // prompt trigger, so no "raw a" appears.
  ASSERT_TRUE(manager_.process_partial_line(make_line({"HP:12>", "\x1b[1mHP:12>"})));
  EXPECT_EQ(drain(), (Actions{"script 5 d1 [\x1b]", "script 5 d1 [HP:12|12]", "route HP:12>"}));
  // A complete line tests prompt triggers along with the others. This one has no raw text, so the
  // script is called once and not twice.
  ASSERT_TRUE(manager_.process_incoming_line(make_line({"HP:12>"})));
  EXPECT_EQ(drain(), (Actions{"raw a", "script 5 d1 [HP:12|12]"}));
}

struct CommandCase {
  std::string what;
  std::vector<Def> aliases;
  std::string separator;
  std::string command;
  Actions expected;
};

TEST_F(Processing, Commands) {
  // The command itself is queued after everything its aliases queued, and a template that fires
  // sets its flag. For "a" with "b;x": "b" meets its own alias and is worked through to the end
  // ("send c", "captured b") before "x" is looked at, and "captured a" comes last. A removal at a
  // fire limit stands between the alias's commands and that last entry.
  const CommandCase cases[] = {
      {"no alias: sent unchanged", {{"a", {"^x"}, tmpl("y")}}, ";", "look", {"send look"}},
      {"template replaces the command",
       {{"k", {"^k (\\w+)"}, tmpl("kill $1;loot")}},
       ";",
       "k orc",
       {"send kill orc", "send loot", "captured k orc"}},
      {"a two-character separator",
       {{"k", {"^k$"}, tmpl("a;b;;c")}},
       ";;",
       "k",
       {"send a;b", "send c", "captured k"}},
      {"an empty separator only splits lines",
       {{"k", {"^k$"}, tmpl("a;b\nc")}},
       "",
       "k",
       {"send a;b", "send c", "captured k"}},
      {"two aliases fire in list order; one capture suppresses the send",
       {{"s", {"^go"}, ScriptAction::Script{1}}, {"t", {"go"}, tmpl("north")}},
       ";",
       "go",
       {"script 1 d1 [go] c1", "send north", "captured go"}},
      {"a script alias leaves the flag to the script",
       {{"s", {"^(?<dir>n|s)$"}, ScriptAction::JsFunction{6}}},
       ";",
       "n",
       {"function 6 d1 [n|dir=n] c0", "send n"}},
      {"an empty template sends one empty command",
       {{"e", {"^e$"}, tmpl("")}},
       ";",
       "e",
       {"send ", "captured e"}},
      {"nested templates run depth first",
       {{"a", {"^a$"}, tmpl("b;x")}, {"b", {"^b$"}, tmpl("c")}},
       ";",
       "a",
       {"send c", "captured b", "send x", "captured a"}},
      {"fire limit queues the alias's removal",
       {{"once", {"^o$"}, tmpl("x"), {}, {}, 1}},
       ";",
       "o",
       {"send x", "remove-alias once", "captured o"}},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.what);
    queue_->clear();
    // The separator is fixed per row here. With ";;" the template "a;b;;c" splits into "a;b" and
    // "c"; with an empty separator "a;b\nc" splits at the line break alone.
    Manager fresh{queue_, share_text(c.separator), std::make_shared<AutomationRegistry>()};
    std::swap(manager_, fresh);
    for (const Def& d : c.aliases) add_alias(d);
    auto done = manager_.process_outgoing_line(c.command);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(drain(), c.expected);
  }
}

TEST_F(Processing, AnAliasThatMatchesItselfHitsTheDepthLimit) {
  // Each piece has a purpose: "x" leaves one mark per level reached, "loop" goes one level deeper,
  // and "never" would show up in the queue if any level went on after its inner command had
  // failed.
  add_alias({"loop", {"^loop"}, tmpl("x;loop;never")});
  auto done = manager_.process_outgoing_line("loop");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(),
            "Script processor bailing, depth limit reached. Do you have an alias that triggers "
            "itself?");
  // Depths 0 to 100 fired. Below 100 each firing sent its first piece; at
  // 100 the first piece itself ran at depth 101 and failed, and no later
  // piece ran anywhere. What was queued stays queued.
  EXPECT_EQ(drain(), Actions(100, "send x"));
  EXPECT_EQ(manager_.aliases()[0].fires, 0u) << "failed firings are not counted";

  // The same loop reached from a trigger fails the line.
  add_trigger({"t", {"go"}, tmpl("loop")});
  // The trigger's command starts one level down instead of at depth 0, but it meets the same
  // limit, and the error comes back through the line call as it did through the command call.
  auto line = manager_.process_incoming_line(make_line({"go"}));
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().message(), kDepthError);
}

TEST_F(Processing, ScriptsFromDeepInsideCarryTheirDepth) {
  add_alias({"a", {"^a$"}, tmpl("b")});
  add_alias({"b", {"^b$"}, ScriptAction::Script{1}});
  // Starting at 99, "a" runs at depth 99 and its piece "b" at 100, the last depth allowed. A
  // script call carries the depth of its command plus one, hence d101. Starting at 100 would put
  // "b" at 101, which fails.
  ASSERT_TRUE(manager_.process_nested_outgoing_line("a", 99));
  EXPECT_EQ(drain(), (Actions{"script 1 d101 [b] c0", "send b", "captured a"}));
  ASSERT_FALSE(manager_.process_nested_outgoing_line("a", 100));
}

TEST_F(Processing, ChangesAreSeenByTheVeryNextCommand) {
  add_alias({"a", {"^x$"}, tmpl("y")});
  add_trigger({"t", {"go"}, tmpl("x")});
  ASSERT_TRUE(manager_.process_incoming_line(make_line({"go"})));
  EXPECT_EQ(drain(), (Actions{"send y", "captured x"}));
  // The removal is made directly on the manager, not through the queue, so there is no action to
  // run before it takes effect. The same line then sends "x" itself and no longer "y".
  manager_.remove_alias(kMain, kUser, "a");
  EXPECT_TRUE(manager_.aliases_dirty());
  ASSERT_TRUE(manager_.process_incoming_line(make_line({"go"})));
  EXPECT_EQ(drain(), (Actions{"send x"}));

  manager_.enable_trigger(kMain, kUser, "t", false);
  ASSERT_TRUE(manager_.process_incoming_line(make_line({"go"})));
  EXPECT_EQ(drain(), Actions{});

  manager_.set_command_separator(share_text("|"));
  ASSERT_TRUE(manager_.push_simple_alias(kMain, kUser, share_text("s"), share_texts({"^s$"}),
                                         share_text("a|b;c"), std::nullopt));
  ASSERT_TRUE(manager_.process_outgoing_line("s"));
  // The new separator splits "a|b;c" at the bar, and the semicolon is now plain text inside the
  // second piece.
  EXPECT_EQ(drain(), (Actions{"send a", "send b;c", "captured s"}));
}

}  // namespace
}  // namespace korvel::automation

namespace korvel::automation {
namespace {

// The send guard counts the commands a trigger causes, whatever its body
// leads to, as the session sends them: each line of its text, each command
// of its template, the commands an alias makes of those. Past the bound the
// trigger is stopped, the session told which and by what numbers, and the
// rest refused; a trigger that sends nothing is never counted.
struct GuardCase {
  std::string what;
  ScriptAction body;
  std::vector<Def> aliases;
  // Used as the slack in the check on offered commands. The firing that crosses the bound has
  // already queued its whole body, so up to this many commands may be offered past the bound
  // before the trigger is found disabled.
  std::size_t sends_per_fire;  // commands each firing sends, as queued
};

TEST_F(Processing, TheSendGuardStopsATriggerAtTheBurstBoundWhateverItsBodySends) {
  const GuardCase cases[] = {
      {"one command as text", send("attack"), {}, 1},
      {"ten lines of text", send("a\nb\nc\nd\ne\nf\ng\nh\ni\nj"), {}, 10},
      {"a template of three commands", tmpl("say $0;grin;nod"), {}, 3},
      {"a template whose alias makes two", tmpl("k"), {{"k", {"^k$"}, tmpl("kill;loot")}}, 2},
  };
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The row builds its own queue and a local manager on it. The fixture's manager_ still points
    // at the old queue, so add_trigger() and add_alias() cannot be used here and the requests are
    // written out.
    queue_ = std::make_shared<session::PendingActions>();
    Manager manager{queue_, share_text(";"), std::make_shared<AutomationRegistry>()};
    TriggerRequest loop;
    loop.action = c.body;
    loop.origin = kUser;
    loop.name = share_text("echo-loop");
    loop.patterns = share_texts({"^attack$"});
    loop.isolate = kMain;
    ASSERT_TRUE(manager.push_trigger(loop));
    // Copies the request, pattern included, so it fires on the same lines as the looping trigger
    // and differs in name and body alone.
    TriggerRequest quiet = loop;
    quiet.action = ScriptAction::Nothing{};
    quiet.name = share_text("quiet");
    ASSERT_TRUE(manager.push_trigger(quiet));
    for (const Def& a : c.aliases) {
      // The text is read straight from the get_if result, so an alias in this table must have a
      // template body.
      ASSERT_TRUE(manager.push_simple_alias(kMain, kUser, share_text(a.name), share_texts(a.patterns),
                                            a.action.get_if<ScriptAction::Template>()->text, std::nullopt));
    }
    std::size_t admitted = 0;
    std::size_t offered = 0;
    std::vector<std::string> notices;
    // The session sends what the pass queued (a command an alias took is
    // not sent), a line at a time, as an echo at once would bring it back.
    const auto send_queued = [&] {
      // The queue is copied and emptied before the loop because admit_send() can queue a notice
      // while the loop runs. That notice is picked up by the next call.
      std::vector<RuntimeAction> queued(queue_->begin(), queue_->end());
      queue_->clear();
      for (const RuntimeAction& a : queued) {
        std::string text;
        std::uint64_t cause = 0;
        if (const auto* raw = a.get_if<RuntimeAction::SendRaw>()) {
          text = *raw->text;
          cause = raw->cause;
        } else if (const auto* unless = a.get_if<RuntimeAction::SendUnlessCaptured>()) {
          // In the alias row the trigger's "k" is queued as captured behind "kill" and "loot".
          // Skipping it is what makes that row two sends per firing.
          if (unless->captured.is_set()) continue;
          text = *unless->text;
          cause = unless->cause;
        } else if (const auto* echo = a.get_if<RuntimeAction::EchoStyled>()) {
          notices.emplace_back(echo->lines.at(0)->text);
          continue;
        } else {
          continue;
        }
        EXPECT_NE(cause, 0U) << "a firing's command carries its trigger";
        // Walks the text line by line. find() gives npos on the last line, which std::min cuts to
        // the text's length; start then moves past the end and the loop stops. For "a\nb" start is
        // 0, then 2, then 4. An empty text still counts as one line, since 0 <= 0.
        for (std::size_t start = 0; start <= text.size();) {
          const std::size_t end = std::min(text.find('\n', start), text.size());
          ++offered;
          if (manager.admit_send(cause)) ++admitted;
          start = end + 1;
        }
      }
    };
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE(manager.process_incoming_line(make_line({"attack"})));
      send_queued();
    }
    send_queued();  // the notice queued by the last refusal
    EXPECT_EQ(admitted, kBurstSends);
    EXPECT_GT(offered, admitted);
    // With ten lines per firing, five firings use up the bound of 50. The sixth is refused at its
    // first line, but its other nine are still offered, which makes 60, exactly the limit checked
    // here.
    EXPECT_LE(offered, kBurstSends + c.sends_per_fire) << "it stops firing once stopped";
    // Several commands can be refused after the stop, yet the session is told once.
    ASSERT_EQ(notices.size(), 1U);
    EXPECT_EQ(notices[0], fmt::format(fmt::runtime(kFloodStopped), "echo-loop", kBurstSends, 1));
    EXPECT_FALSE(manager.triggers()[0].enabled);
    EXPECT_TRUE(manager.triggers()[0].guard_stopped);
    EXPECT_TRUE(manager.triggers()[1].enabled);
    EXPECT_EQ(manager.triggers()[1].fires, 200U);
    const auto stops = manager.take_guard_stops();
    ASSERT_EQ(stops.size(), 1U);
    EXPECT_EQ(stops[0].name, "echo-loop");
  }
}

// A manager made with the guard lifted (as a benchmark of sending makes
// it) lets a trigger send at any pace and never stops it; the default one
// stops the same trigger at the bound.
TEST_F(Processing, OnlyAManagerMadeWithTheGuardLiftedLetsATriggerFlood) {
  const struct {
    SendGuarding guarding;
    std::size_t admitted;
    // Also the expected answer to whether the list of stops is empty: a trigger is recorded as
    // stopped exactly when the guard has switched it off.
    bool enabled;
  } cases[] = {{SendGuarding::Lifted, 1000, true}, {SendGuarding::On, kBurstSends, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guarding == SendGuarding::Lifted ? "lifted" : "on");
    queue_ = std::make_shared<session::PendingActions>();
    Manager manager{queue_, share_text(";"), std::make_shared<AutomationRegistry>(), nullptr, c.guarding};
    TriggerRequest loop;
    loop.action = send("attack");
    loop.origin = kUser;
    loop.name = share_text("echo-loop");
    loop.patterns = share_texts({"^attack$"});
    loop.isolate = kMain;
    ASSERT_TRUE(manager.push_trigger(loop));
    std::size_t admitted = 0;
    for (int i = 0; i < 1000; ++i) {
      ASSERT_TRUE(manager.process_incoming_line(make_line({"attack"})));
      for (const RuntimeAction& a : *queue_) {
        std::uint64_t cause = 0;
        if (const auto* raw = a.get_if<RuntimeAction::SendRaw>()) cause = raw->cause;
        if (const auto* unless = a.get_if<RuntimeAction::SendUnlessCaptured>()) cause = unless->cause;
        // Cause 0 stands for an action that no trigger led to, and it is also what cause keeps for
        // kinds other than the two sends. Those are not offered to the guard.
        if (cause != 0 && manager.admit_send(cause)) ++admitted;
      }
      queue_->clear();
    }
    EXPECT_EQ(admitted, c.admitted);
    EXPECT_EQ(manager.triggers()[0].enabled, c.enabled);
    EXPECT_EQ(manager.take_guard_stops().empty(), c.enabled);
  }
}

// What nothing caused (a typed command, a script's own send) is never
// counted; a script call a trigger fires carries the trigger, as does the
// command a script alias it meets runs.
TEST_F(Processing, OnlyWhatAFiringLeadsToCarriesItsTrigger) {
  add_alias({"j", {"^j$"}, ScriptAction::Script{7}});
  add_trigger({"js", {"^said$"}, ScriptAction::Script{3}});
  add_trigger({"via-alias", {"^said$"}, tmpl("j")});
  // Three times the burst bound goes through in one run, which shows that cause 0 has no count at
  // all.
  for (int i = 0; i < 3 * static_cast<int>(kBurstSends); ++i) EXPECT_TRUE(manager_.admit_send(0));
  ASSERT_TRUE(manager_.process_incoming_line(make_line({"said"})));
  std::vector<std::uint64_t> causes;
  // Trigger order gives the order of the causes: "js" calls its script directly, then "via-alias"
  // sends "j", whose alias calls script 7. The send of "j" is queued as well but is not collected
  // here.
  for (const RuntimeAction& a : *queue_) {
    if (const auto* run = a.get_if<RuntimeAction::RunScript>()) causes.push_back(run->cause);
  }
  queue_->clear();
  ASSERT_EQ(causes.size(), 2U);
  EXPECT_EQ(causes[0], manager_.triggers()[0].serial);
  EXPECT_EQ(causes[1], manager_.triggers()[1].serial) << "the alias's call counts as the trigger that sent it";
  EXPECT_NE(causes[0], causes[1]);
  ASSERT_TRUE(manager_.process_outgoing_line("j"));
  ASSERT_FALSE(queue_->empty());
  // The alias's script call is queued ahead of the command's own send, so it is at the front.
  EXPECT_EQ(queue_->front().get_if<RuntimeAction::RunScript>()->cause, 0U) << "typed";
  queue_->clear();
  // A script's send that a firing ran (the runtime hands its cause on).
  ASSERT_TRUE(manager_.process_outgoing_line("look", causes[0]));
  EXPECT_EQ(queue_->back().get_if<RuntimeAction::SendUnlessCaptured>()->cause, causes[0]);
}

// Stopped, a trigger stays stopped when made again, as a reload's new
// manager makes a script's triggers and the user's from their file, until
// it is switched on; then it is counted afresh.
TEST_F(Processing, AStoppedTriggerStaysStoppedWhenMadeAgainUntilSwitchedOn) {
  // The record is held outside the managers and handed to each of them, so a stop noted by one can
  // be read by the next.
  const auto stopped = std::make_shared<StoppedTriggers>();
  const Origin package = Origin::package("ann", "loops", "1.0.0");
  // The line shows that the trigger is on and can be processed; its queued command is not offered
  // to the guard. The sends are then counted directly against the trigger's serial: 50 are
  // admitted, the 51st trips the guard, and the 52nd is refused because the trigger is already
  // stopped.
  const auto stop = [&](Manager& manager) {
    ASSERT_TRUE(manager.process_incoming_line(make_line({"attack"})));
    const std::uint64_t cause = manager.triggers()[0].serial;
    for (std::uint32_t i = 0; i < kBurstSends; ++i) ASSERT_TRUE(manager.admit_send(cause));
    EXPECT_FALSE(manager.admit_send(cause));
    EXPECT_FALSE(manager.admit_send(cause)) << "its commands still queued are refused";
  };
  TriggerRequest loop;
  loop.action = send("attack");
  loop.origin = package;
  loop.name = share_text("loop");
  loop.patterns = share_texts({"^attack$"});
  loop.isolate = IsolateId::package("ann", "loops", "1.0.0");
  {
    // The first manager is gone before the second is made, so the shared record is what carries
    // the stop across.
    Manager first{queue_, share_text(";"), std::make_shared<AutomationRegistry>()};
    first.set_stopped_triggers(stopped);
    ASSERT_TRUE(first.push_trigger(loop));
    stop(first);
  }
  // The first manager left its send and its notice here. Without this, the check below that a
  // stopped trigger queues nothing would fail.
  queue_->clear();
  const auto registry = std::make_shared<AutomationRegistry>();
  Manager second{queue_, share_text(";"), registry};
  second.set_stopped_triggers(stopped);
  second.set_record_deltas(true);
  // The request is unchanged and does not ask for a stopped trigger; the stop comes from the
  // record, looked up while the trigger is added.
  ASSERT_TRUE(second.push_trigger(loop));
  EXPECT_FALSE(second.triggers()[0].enabled);
  EXPECT_TRUE(second.triggers()[0].guard_stopped);
  // The manager's list, the registry and the summary have to agree on the stop, and each is
  // checked on its own.
  EXPECT_TRUE(registry->find(session::AutomationKind::Trigger, loop.isolate, package, "loop")->guard_stopped);
  const auto summary = Manager::summary(session::AutomationKind::Trigger, second.triggers()[0]);
  EXPECT_TRUE(summary.guard_stopped);
  EXPECT_FALSE(summary.enabled);
  ASSERT_TRUE(second.process_incoming_line(make_line({"attack"})));
  EXPECT_TRUE(queue_->empty()) << "a stopped trigger does not fire";

  second.enable_trigger(loop.isolate, package, "loop", true);
  EXPECT_TRUE(second.triggers()[0].enabled);
  EXPECT_FALSE(second.triggers()[0].guard_stopped);
  EXPECT_FALSE(registry->find(session::AutomationKind::Trigger, loop.isolate, package, "loop")->guard_stopped);
  queue_->clear();
  // Passes only if switching on has reset the count: the helper needs all 50 sends admitted again,
  // and a count left from before would refuse the first.
  stop(second);
  queue_->clear();
  second.enable_trigger(loop.isolate, package, "loop", true);
  // A third manager on the same record shows that switching on removed the entry there as well,
  // not just the flag in the second manager.
  Manager third{queue_, share_text(";"), std::make_shared<AutomationRegistry>()};
  third.set_stopped_triggers(stopped);
  ASSERT_TRUE(third.push_trigger(loop));
  EXPECT_TRUE(third.triggers()[0].enabled) << "switched on, a reload leaves it on";

  // The user's own carry the stop in their file, which the request reads.
  TriggerRequest own = loop;
  own.origin = kUser;
  own.isolate = kMain;
  own.guard_stopped = true;
  ASSERT_TRUE(third.push_trigger(own));
  EXPECT_FALSE(third.triggers()[1].enabled);
  EXPECT_TRUE(third.triggers()[1].guard_stopped);
}

// The bounds over time: a burst past 50 within a second, or a sustained
// pace past 100 within ten seconds (an echo every 30 ms), stops a trigger;
// a player's pace never does.
TEST(SendGuard, TripsOnABurstOrASustainedPaceAndNeverOnAPlayersPace) {
  using namespace std::chrono_literals;
  struct Pace {
    std::string what;
    std::chrono::milliseconds gap;
    int sends;
    std::optional<int> trips_at;  // the send refused, counting from 1
    // Read only for a pace that trips; the last two rows leave it at zero.
    std::chrono::seconds window{};
  };
  // The rows stand on both sides of each bound. At 5 ms send 51 comes after 250 ms, inside the
  // second. At 30 ms it comes after 1.5 s, so the burst bound holds and send 101, after 3 s, trips
  // the other one. At 95 ms send 101 comes after 9.5 s and still trips; at 110 ms it comes after
  // 11 s, by which time the first has left the window.
  const Pace paces[] = {
      {"all at once", 0ms, 200, 51, kBurstWindow},
      {"an echo every 5 ms", 5ms, 400, 51, kBurstWindow},
      {"an echo every 30 ms", 30ms, 400, 101, kSustainedWindow},
      {"one every 95 ms", 95ms, 400, 101, kSustainedWindow},
      {"one every 110 ms, for 44 s", 110ms, 400, std::nullopt},
      {"a second apart", 1000ms, 400, std::nullopt},
  };
  for (const Pace& p : paces) {
    SCOPED_TRACE(p.what);
    SendGuard guard;
    const auto start = SendGuard::Clock::now();
    std::optional<int> tripped;
    for (int i = 1; i <= p.sends && !tripped; ++i) {
      // The time of each send is worked out from start and passed in, so the test does not wait
      // and its result does not depend on how fast it runs. The first send falls at start itself,
      // hence i - 1.
      if (const auto t = guard.count(7, start + (i - 1) * p.gap)) {
        tripped = i;
        EXPECT_EQ(t->window, p.window);
        // Which bound tripped is read from the window, and the reported number of sends must
        // belong to that same bound.
        EXPECT_EQ(t->sends, p.window == kBurstWindow ? kBurstSends : kSustainedSends);
      }
    }
    EXPECT_EQ(tripped, p.trips_at);
    EXPECT_EQ(guard.stopped(7), p.trips_at.has_value());
    // Counts and stops are kept per trigger serial, so stopping 7 leaves 8 alone.
    EXPECT_FALSE(guard.stopped(8));
  }
}

}  // namespace
}  // namespace korvel::automation
