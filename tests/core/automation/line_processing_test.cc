// Lines through triggers and commands through aliases: for each table row the
// exact actions queued, in order, with their captures and depths.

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

const IsolateId kMain = IsolateId::main();
const Origin kUser = Origin::user();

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
    return (a->captured.is_set() ? "captured " : "send ") + *a->text;
  }
  if (const auto* a = action.get_if<RuntimeAction::RunScript>()) {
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
  return std::string(action.name());
}

// A compact automation definition for the tables.
struct Def {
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

ScriptAction tmpl(std::string text) { return ScriptAction::Template{share_text(std::move(text))}; }
ScriptAction send(std::string text) { return ScriptAction::SendText{share_text(std::move(text))}; }

struct Line {
  std::string text;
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
    ASSERT_TRUE(added) << added.error().message();
  }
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
      queue_->clear();
      Manager fresh{queue_, share_text(";"), std::make_shared<AutomationRegistry>()};
      std::swap(manager_, fresh);
      for (const Def& d : c.triggers) add_trigger(d);
      for (const Def& d : c.aliases) add_alias(d);
      LineFires fires;
      auto done = manager_.process_incoming_line(make_line(c.line), nullptr, held ? &fires : nullptr);
      ASSERT_TRUE(done) << done.error().message();
      Actions got = drain();
      const bool ends_in_call =
          !c.expected.empty() && (c.expected.back().starts_with("script ") || c.expected.back().starts_with("function "));
      EXPECT_EQ(!fires.empty(), held && ends_in_call);
      for (LineFire& fire : fires) got.push_back(describe(std::move(fire).to_action()));
      EXPECT_EQ(got, c.expected);
    }
  }
}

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
  add_trigger({"hit", {"^(\\w+) (?:hits (\\w+)|misses)(?: for (?<dmg>\\d+))?"}, ScriptAction::Script{1}});
  add_trigger({"orc", {"(orc)"}, ScriptAction::Script{2}});
  add_trigger({"any", {"^(.+)$"}, ScriptAction::Script{3}});
  const auto described = [](const LineFires& fires) {
    Actions out;
    for (LineFire fire : fires) out.push_back(describe(std::move(fire).to_action()));
    return out;
  };
  LineFires kept;
  for (const char* text : {"orc hits you for 12 and then some more of the text", "elf misses", "orc misses for 3",
                           "elf misses", "orc hits a troll for 7 and a long tail again"}) {
    SCOPED_TRACE(text);
    LineFires fresh;
    kept.clear();
    ASSERT_TRUE(manager_.process_incoming_line(make_line({text}), nullptr, &fresh));
    ASSERT_TRUE(manager_.process_incoming_line(make_line({text}), nullptr, &kept));
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(described(kept), described(fresh));
    EXPECT_FALSE(kept.empty());
  }
}

TEST_F(Processing, FiresAreCountedPerFiring) {
  add_trigger({"t", {"orc"}, send("x"), {"orc"}});
  add_trigger({"never", {"elf"}});
  ASSERT_TRUE(manager_.process_incoming_line(make_line({"orc", "orc"})));
  ASSERT_TRUE(manager_.process_incoming_line(make_line({"orc"})));
  EXPECT_EQ(manager_.triggers()[0].fires, 3u);
  EXPECT_EQ(manager_.triggers()[1].fires, 0u);
}

TEST_F(Processing, LineLimitsCountCompleteLinesWhileEnabled) {
  add_trigger({"limited", {"never"}, ScriptAction::Nothing{}, {}, {}, std::nullopt, 3});
  add_trigger({"off", {"never"}, ScriptAction::Nothing{}, {}, {}, std::nullopt, 1, false, false});
  add_trigger({"both", {"orc"}, send("x"), {}, {}, 1, 2});

  ASSERT_TRUE(manager_.process_incoming_line(make_line({"orc"})));
  EXPECT_EQ(drain(), (Actions{"raw x", "remove-trigger both"}));
  ASSERT_TRUE(manager_.process_partial_line(make_line({"prompt>"})));
  EXPECT_EQ(drain(), (Actions{"route prompt>"})) << "prompts do not count";
  ASSERT_TRUE(manager_.process_incoming_line(make_line({"-"})));
  // "both" reached its fire limit first: not queued again at its line limit.
  EXPECT_EQ(drain(), Actions{});
  ASSERT_TRUE(manager_.process_incoming_line(make_line({"-"})));
  EXPECT_EQ(drain(), (Actions{"remove-trigger limited"}));
  EXPECT_EQ(manager_.triggers()[1].lines_seen, 0u);
}

TEST_F(Processing, PartialLinesTestOnlyPromptTriggers) {
  add_trigger({"plain", {"HP"}, send("a")});
  add_trigger({"prompt", {"HP:(\\d+)"}, ScriptAction::Script{5}, {"\\x1b"}, {}, std::nullopt,
               std::nullopt, true});
  ASSERT_TRUE(manager_.process_partial_line(make_line({"HP:12>", "\x1b[1mHP:12>"})));
  EXPECT_EQ(drain(), (Actions{"script 5 d1 [\x1b]", "script 5 d1 [HP:12|12]", "route HP:12>"}));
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
    Manager fresh{queue_, share_text(c.separator), std::make_shared<AutomationRegistry>()};
    std::swap(manager_, fresh);
    for (const Def& d : c.aliases) add_alias(d);
    auto done = manager_.process_outgoing_line(c.command);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(drain(), c.expected);
  }
}

TEST_F(Processing, AnAliasThatMatchesItselfHitsTheDepthLimit) {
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
  auto line = manager_.process_incoming_line(make_line({"go"}));
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().message(), kDepthError);
}

TEST_F(Processing, ScriptsFromDeepInsideCarryTheirDepth) {
  add_alias({"a", {"^a$"}, tmpl("b")});
  add_alias({"b", {"^b$"}, ScriptAction::Script{1}});
  ASSERT_TRUE(manager_.process_nested_outgoing_line("a", 99));
  EXPECT_EQ(drain(), (Actions{"script 1 d101 [b] c0", "send b", "captured a"}));
  ASSERT_FALSE(manager_.process_nested_outgoing_line("a", 100));
}

TEST_F(Processing, ChangesAreSeenByTheVeryNextCommand) {
  add_alias({"a", {"^x$"}, tmpl("y")});
  add_trigger({"t", {"go"}, tmpl("x")});
  ASSERT_TRUE(manager_.process_incoming_line(make_line({"go"})));
  EXPECT_EQ(drain(), (Actions{"send y", "captured x"}));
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
  EXPECT_EQ(drain(), (Actions{"send a", "send b;c", "captured s"}));
}

}  // namespace
}  // namespace korvel::automation

namespace korvel::automation {
namespace {

// A trigger that answers its own echo sends without end: past the bound
// within a second it is switched off and the session told which; a trigger
// that does not send (a gag, a script) is never counted.
TEST_F(Processing, ATriggerSendingPastTheFloodBoundIsSwitchedOffAndNamed) {
  add_trigger({"echo-loop", {"^attack$"}, send("attack")});
  add_trigger({"templated", {"^attack$"}, tmpl("say $0")});
  add_trigger({"quiet", {"^attack$"}});
  std::size_t sent = 0;
  std::vector<std::string> notices;
  for (std::uint32_t i = 0; i < 3 * kFloodSends; ++i) {
    ASSERT_TRUE(manager_.process_incoming_line(make_line({"attack"})));
    for (const RuntimeAction& a : *queue_) {
      if (a.get_if<RuntimeAction::SendRaw>()) ++sent;
      if (const auto* echo = a.get_if<RuntimeAction::EchoStyled>()) notices.emplace_back(echo->lines.at(0)->text);
    }
    queue_->clear();
  }
  EXPECT_EQ(sent, kFloodSends);
  ASSERT_EQ(notices.size(), 2U);
  EXPECT_EQ(notices[0], fmt::format(fmt::runtime(kFloodStopped), "echo-loop", kFloodSends));
  EXPECT_EQ(notices[1], fmt::format(fmt::runtime(kFloodStopped), "templated", kFloodSends));
  EXPECT_FALSE(manager_.triggers()[0].enabled);
  EXPECT_FALSE(manager_.triggers()[1].enabled);
  EXPECT_TRUE(manager_.triggers()[2].enabled);
  EXPECT_EQ(manager_.triggers()[2].fires, 3 * kFloodSends);
}

}  // namespace
}  // namespace korvel::automation
