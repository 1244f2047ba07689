// Run-time aliases, triggers and hotkeys against real V8: what the raw ops
// check and queue, the singleton reservations every isolate of an engine
// shares, the registry reads, and the script surface over them (its
// TypeErrors, derived names, the name-first form and its notice, timers and
// the four registries).

#include <fmt/format.h>

#include "core/automation/automation_registry.h"
#include "core/ops/automation_singletons.h"
#include "korvel_ops_fixture.h"

namespace korvel::ops::testing {
namespace {

using A = session::RuntimeAction;
using C = Capability;

// Puts the values on globalThis so that later run calls in the same runtime can use them. The
// order matters: the consumer root is resolved second and so gets id 1, the number an error text
// below expects. The last expression is the result that ready() checks for.
constexpr std::string_view kPrelude =
    "globalThis.user = ops.op_korvel_interop_resolve_creator('{\"kind\":\"user\"}');"
    "globalThis.consumer = ops.op_korvel_interop_resolve_consumer_root('gmcp', '');"
    "globalThis.api = __korvel_create_api({kind: 'user'});"
    "'ready'";

class AutomationOpsTest : public KorvelOpsTest {
 protected:
  // Gives back null when the runtime could not be made, which is why callers assert on the result
  // before they use it. The prelude needs no capability, so it also runs with empty grants.
  std::unique_ptr<script::js_runtime::ScriptRuntime> ready(IsolateId isolate = IsolateId::main(),
                                                           KorvelGrants grants = KorvelGrants::all()) {
    auto rt = make(std::move(isolate), grants);
    if (rt) {
      EXPECT_EQ(run(*rt, kPrelude), "ready");
    }
    return rt;
  }

  // The registry entry the runtime would keep for an applied action.
  void registered(session::AutomationKind kind, const IsolateId& isolate, const session::Origin& origin,
                  const std::string& name, const std::string& pattern, bool enabled) {
    // Writes to the registry directly and queues nothing. Entries are grouped by kind, then by
    // isolate and origin together, then by name; an entry under another isolate belongs to another
    // owner even if the origin is the same.
    session.automation_registry->of(kind)[{isolate, origin}][name] = {pattern, enabled};
  }
};

TEST_F(AutomationOpsTest, ArgumentsThenCapabilityThenCreatorAreCheckedWithTheirOwnTexts) {
  // The text names the capability that is missing. Hotkeys have none of their own and are refused
  // with the text for triggers.
  const std::string no_aliases = "Error: korvel: this package did not request the 'aliases' capability";
  const std::string no_triggers = "Error: korvel: this package did not request the 'triggers' capability";
  // The row with no grants and a bad id shows the order: it gets the TypeError of the conversion
  // and not the capability text. Sizes are tested one past the limit, 65537 characters against
  // 65536 bytes. Ids from 2147483648, which is 2 to the power of 31, name events, and an id that
  // does exist is still refused when it belongs to a consumer root.
  struct Case {
    const char* name;
    KorvelGrants grants;
    std::string code;
    std::string thrown;
  } cases[] = {
      {"id not a number", KorvelGrants::all(), "ops.op_korvel_alias_exists('x', 'a')", "TypeError: expected u32"},
      {"patterns not an array", KorvelGrants::all(), "ops.op_korvel_create_simple_alias(user, 'a', 'p', '', false, 0)",
       "TypeError: expected Array"},
      {"handler not a function", KorvelGrants::all(),
       "ops.op_korvel_create_javascript_function_trigger(user, 'a', [], [], [], 5, false, true, false, 0, 0, '')",
       "TypeError: expected Function"},
      {"conversion before the gate", KorvelGrants(), "ops.op_korvel_list_triggers({})", "TypeError: expected u32"},
      {"modifiers not texts", KorvelGrants::all(), "ops.op_korvel_create_hotkey(user, 'h', 'h', [1], () => {})",
       "TypeError: expected an array of strings"},
      {"alias without aliases", grants_with({C::Triggers}), "ops.op_korvel_get_alias(user, 'a')", no_aliases},
      {"trigger read without triggers", grants_with({C::Aliases}), "ops.op_korvel_trigger_exists(user, 'a')",
       no_triggers},
      {"hotkey without triggers", grants_with({C::Aliases}), "ops.op_korvel_remove_hotkey(user, 'h')", no_triggers},
      {"an event id", KorvelGrants::all(), "ops.op_korvel_remove_alias(2147483648, 'a')",
       "Error: korvel: interop id 2147483648 names an event, not a root"},
      {"an id past the table", KorvelGrants::all(), "ops.op_korvel_list_aliases(99)",
       "Error: korvel: unknown interop root id 99"},
      {"a template past 64 KiB", KorvelGrants::all(),
       "ops.op_korvel_create_simple_alias(user, 'a', ['x'], 'x'.repeat(65537), false, 0)",
       "Error: korvel: an automation's template may be at most 65536 bytes"},
      {"a pattern past 64 KiB", KorvelGrants::all(),
       "ops.op_korvel_create_javascript_function_trigger(user, 'a', [], [], ['x'.repeat(65537)], () => 1, false, true, "
       "false, 0, 0, '')",
       "Error: korvel: an automation's pattern may be at most 65536 bytes"},
      {"a consumer root", KorvelGrants::all(), "ops.op_korvel_create_simple_trigger(consumer, 'a', ['x'], [], [], '', "
       "false, true, false, 0, 0)",
       "Error: korvel: interop id 1 does not name a creator-seated root"},
  };
  for (const auto& c : cases) {
    // Grants are fixed when a runtime is made, so each case needs its own.
    auto rt = ready(IsolateId::main(), c.grants);
    ASSERT_TRUE(rt);
    EXPECT_EQ(thrown(*rt, c.code), c.thrown) << c.name;
    // A call that throws must not leave a half-made action behind in the queue.
    EXPECT_TRUE(take_actions().empty()) << c.name;
  }
}

TEST_F(AutomationOpsTest, CreatesQueueTheDefinitionsTheirBodiesCallFor) {
  auto rt = ready();
  ASSERT_TRUE(rt);
  EXPECT_EQ(run(*rt,
                "[ops.op_korvel_create_simple_alias(user, 'two', ['^a', '^b'], 'say $1', false, 0),"
                " ops.op_korvel_create_simple_alias(user, 'none', [], 'x', false, 3),"
                " ops.op_korvel_create_javascript_function_alias(user, 'fn', ['^a', 5], () => 1, false, 0, 'src'),"
                " ops.op_korvel_create_simple_trigger(user, 'raw', [], ['^r'], [], 'hi', true, false, false, 2, 7),"
                " ops.op_korvel_create_javascript_function_trigger(user, 'ft', ['^t'], [], [], () => 1, false, true,"
                "   false, 0, 0, '')].join()"),
            "true,true,true,true,true");
  // take_actions returns the names of the queued actions and leaves the actions themselves in
  // taken, in the same order. The indexes below rely on this check having passed, hence the
  // ASSERT.
  ASSERT_EQ(take_actions(), (std::vector<std::string>{"AddAlias", "AddAlias", "AddJsFunctionAlias", "AddTrigger",
                                                       "AddJsFunctionTrigger"}));
  const auto* two = taken[0].get_if<A::AddAlias>();
  // A simple alias carries a single pattern, so of '^a' and '^b' only the first is kept. With no
  // pattern at all it is the empty string.
  EXPECT_EQ(two->definition.pattern, "^a");
  EXPECT_EQ(two->definition.script, "say $1");
  // A limit of 0 in the call means no limit and becomes nullopt; 3 stays 3.
  EXPECT_EQ(two->fire_limit, std::nullopt);
  EXPECT_TRUE(two->origin.is_user());
  const auto* none = taken[1].get_if<A::AddAlias>();
  EXPECT_EQ(none->definition.pattern, "");
  EXPECT_EQ(none->fire_limit, 3u);
  const auto* fn = taken[2].get_if<A::AddJsFunctionAlias>();
  // Function aliases keep all their patterns, and an element that is not a string is converted, so
  // 5 arrives as "5".
  EXPECT_EQ(*fn->patterns, (std::vector<std::string>{"^a", "5"}));
  // Handlers are numbered in the order in which they are taken, starting at 0 and counting aliases
  // and triggers together. The trigger handler below is therefore number 1.
  EXPECT_EQ(fn->function, 0u);
  EXPECT_EQ(**fn->source, "src");
  const auto* raw = taken[3].get_if<A::AddTrigger>();
  // For a simple trigger an empty list is passed on as nullopt. The function trigger further down
  // keeps its empty raw list as a list that is present and has no elements.
  EXPECT_EQ(raw->definition.patterns, std::nullopt);
  EXPECT_EQ(raw->definition.raw_patterns, std::vector<std::string>{"^r"});
  EXPECT_EQ(raw->definition.anti_patterns, std::nullopt);
  EXPECT_TRUE(raw->definition.prompt);
  // The three flags after the script are prompt, enabled and singleton, here true, false, false.
  // The two numbers behind them are the fire limit and the line limit.
  EXPECT_FALSE(raw->definition.enabled);
  EXPECT_EQ(raw->fire_limit, 2u);
  EXPECT_EQ(raw->line_limit, 7u);
  const auto* ft = taken[4].get_if<A::AddJsFunctionTrigger>();
  EXPECT_EQ(ft->function, 1u);
  EXPECT_TRUE(ft->raw_patterns->empty());
  // An empty source text means that none was given.
  EXPECT_FALSE(ft->source.has_value());
  EXPECT_EQ(ft->fire_limit, std::nullopt);
}

TEST_F(AutomationOpsTest, AnUnreadablePatternAnswersFalseAndLeavesEverythingAsItWas) {
  auto rt = ready();
  ASSERT_TRUE(rt);
  // The conversion to text runs script code, which may throw. The op must then answer false and
  // not pass the exception on.
  const std::string bad = "[{toString() { throw new Error('no'); }}]";
  // Both calls ask for a singleton, and the alias also brings a handler, so there is something to
  // leak if the patterns were read after the key or the handler had been taken.
  EXPECT_EQ(run(*rt, "ops.op_korvel_create_javascript_function_alias(user, 'a', " + bad +
                         ", () => 1, true, 0, '') + ',' + ops.op_korvel_create_simple_trigger(user, 't', ['x'], " +
                         bad + ", [], '', false, true, true, 0, 0)"),
            "false,false");
  EXPECT_TRUE(take_actions().empty());
  EXPECT_TRUE(session.own_actions->empty());
  // Neither the handler nor the singleton key was taken.
  EXPECT_EQ(run(*rt, "String(ops.op_korvel_create_javascript_function_alias(user, 'a', ['x'], () => 1, true, 0, ''))"),
            "true");
  ASSERT_EQ(take_actions(), std::vector<std::string>{"AddJsFunctionAlias"});
  // Number 0 shows that the failed call used up no handler number, and the answer true that the
  // singleton key was still free.
  EXPECT_EQ(taken[0].get_if<A::AddJsFunctionAlias>()->function, 0u);
}

TEST_F(AutomationOpsTest, ASingletonKeyIsTakenOnceForTheWholeEngine) {
  auto main = ready();
  ASSERT_TRUE(main);
  // The braces are a fmt field for the singleton flag, so one text serves for both the singleton
  // and the ordinary call.
  const std::string alias = "ops.op_korvel_create_simple_alias(me, 'solo', ['x'], '', {}, 0)";
  const std::string pkg = "globalThis.me = ops.op_korvel_interop_resolve_creator("
                          "'{\"kind\":\"package\",\"owner\":\"alice\",\"name\":\"tracker\",\"version\":\"{}\"}');";
  // The package text contains JSON braces, which fmt would read as fields. The version is
  // therefore put in by replacing the one "{}" in it.
  auto as_version = [&](const char* version) {
    std::string text = pkg;
    text.replace(text.find("{}"), 2, version);
    return text;
  };
  // The first call takes the key and the second finds it taken. The third does not ask for a
  // singleton, so the key does not concern it. The trigger of the same name succeeds because
  // aliases and triggers have separate keys.
  EXPECT_EQ(run(*main, as_version("1.0.0") + "[" + fmt::format(fmt::runtime(alias), "true") + ", " +
                           fmt::format(fmt::runtime(alias), "true") + ", " +
                           fmt::format(fmt::runtime(alias), "false") +
                           ", ops.op_korvel_create_simple_trigger(me, 'solo', ['x'], [], [], '', false, true, true, 0, "
                           "0)].join()"),
            "true,false,true,true");
  // Another isolate of the engine and another version of the package find
  // the key taken, also after the alias is gone.
  ASSERT_EQ(run(*main, "ops.op_korvel_remove_alias(me, 'solo'); 'ok'"), "ok");
  // A package isolate resolves only its own creator: the installed version.
  auto other = make(package_isolate());
  ASSERT_TRUE(other);
  // The version is not part of the key: 1.2.0 is refused because 1.0.0 has taken it, although this
  // is another isolate and the alias has been removed.
  EXPECT_EQ(run(*other, as_version("1.2.0") + "String(" + fmt::format(fmt::runtime(alias), "true") + ")"), "false");
  // The two refused creations queued nothing, neither the one in the main isolate nor the one in
  // the package isolate.
  EXPECT_EQ(take_actions(), (std::vector<std::string>{"AddAlias", "AddAlias", "AddTrigger", "RemoveAlias"}));
  // A rebuilt engine starts with a fresh set.
  session.singletons = std::make_shared<AutomationSingletons>();
  // The set has to be replaced before this runtime is made, so that the runtime is built with the
  // new one.
  auto rebuilt = ready();
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(run(*rebuilt, as_version("1.0.0") + "String(" + fmt::format(fmt::runtime(alias), "true") + ")"), "true");
}

TEST_F(AutomationOpsTest, ReadsAnswerFromTheRegistryForTheCallersOwnerOnly) {
  auto rt = ready();
  ASSERT_TRUE(rt);
  const auto user = session::Origin::user();
  // Added with heal before bash, while the list below gives bash first: names come back sorted and
  // not in the order of creation.
  registered(session::AutomationKind::Alias, IsolateId::main(), user, "heal", "^h$", true);
  registered(session::AutomationKind::Alias, IsolateId::main(), user, "bash", "^b$", false);
  registered(session::AutomationKind::Trigger, IsolateId::main(), user, "raw only", "", true);
  // Same origin but another isolate, so the user in the main isolate must not find it.
  registered(session::AutomationKind::Alias, package_isolate(), user, "theirs", "^t", true);
  // A name that belongs to someone else reads as null, just as one that does not exist. Names are
  // separate per kind, so the alias heal is not a trigger. A trigger with only raw patterns shows
  // an empty pattern. The module creator owns nothing and gets an empty list.
  EXPECT_EQ(run(*rt,
                "JSON.stringify([ops.op_korvel_list_aliases(user), ops.op_korvel_get_alias(user, 'bash'),"
                " ops.op_korvel_get_alias(user, 'theirs'), ops.op_korvel_alias_exists(user, 'heal'),"
                " ops.op_korvel_trigger_exists(user, 'heal'), ops.op_korvel_get_trigger(user, 'raw only'),"
                " ops.op_korvel_list_triggers(ops.op_korvel_interop_resolve_creator('{\"kind\":\"module\","
                "\"referrer\":\"file:///srv/modules/a.ts\"}'))])"),
            R"([["bash","heal"],{"name":"bash","pattern":"^b$","enabled":false},null,true,false,)"
            R"({"name":"raw only","pattern":"","enabled":true},[]])");
}

TEST_F(AutomationOpsTest, ReadsSeeEachQueuedChangeFromTheMomentTheOpReturns) {
  auto rt = ready();
  ASSERT_TRUE(rt);
  // Each step runs after the one before; the reads in it answer before the
  // runtime applied anything.
  struct Step {
    // A step is one script, so its reads run in the same turn as the changes before them. Enabling
    // the unknown 'gone' must not make it appear in the list. In the last step the removal does
    // not free the singleton key, so the second creation answers false and the name stays absent.
    const char* code;
    const char* seen;
  } steps[] = {
      {"ops.op_korvel_create_simple_alias(user, 'new', ['^n', '^m'], 'x', false, 0);"
       "JSON.stringify([ops.op_korvel_alias_exists(user, 'new'), ops.op_korvel_get_alias(user, 'new')])",
       R"([true,{"name":"new","pattern":"^n","enabled":true}])"},
      {"ops.op_korvel_set_alias_enabled(user, 'new', false); ops.op_korvel_get_alias(user, 'new').enabled",
       "false"},
      {"ops.op_korvel_remove_alias(user, 'new'); JSON.stringify([ops.op_korvel_alias_exists(user, 'new'),"
       " ops.op_korvel_list_aliases(user)])",
       "[false,[]]"},
      {"ops.op_korvel_set_alias_enabled(user, 'gone', true); ops.op_korvel_list_aliases(user).length", "0"},
      {"ops.op_korvel_create_javascript_function_trigger(user, 'off', ['^a'], ['^r'], [], () => 1, false, false,"
       " false, 0, 0, ''); ops.op_korvel_create_simple_trigger(user, 'raw', [], ['^r'], [], '', false, true, false,"
       " 0, 0); JSON.stringify([ops.op_korvel_get_trigger(user, 'off'), ops.op_korvel_get_trigger(user, 'raw'),"
       " ops.op_korvel_list_triggers(user)])",
       R"([{"name":"off","pattern":"^a","enabled":false},{"name":"raw","pattern":"","enabled":true},["off","raw"]])"},
      // A refused singleton leaves nothing to see.
      {"ops.op_korvel_create_simple_alias(user, 'one', ['^1'], '', true, 0); ops.op_korvel_remove_alias(user, 'one');"
       "ops.op_korvel_create_simple_alias(user, 'one', ['^1'], '', true, 0) + ' ' +"
       " ops.op_korvel_alias_exists(user, 'one')",
       "false false"},
  };
  // All steps use one runtime and its queue, so each starts from what the earlier ones left: 'new'
  // is created, disabled and removed across three steps.
  for (const auto& step : steps) EXPECT_EQ(run(*rt, step.code), step.seen) << step.code;
  // Another owner sees none of it.
  auto other = make(package_isolate());
  ASSERT_TRUE(other);
  // The result "new0" is the package's list of aliases, with just its own 'new', joined to the
  // number of its triggers. The user's two triggers from above are not counted.
  EXPECT_EQ(run(*other, "const me = ops.op_korvel_interop_resolve_creator('{\"kind\":\"package\",\"owner\":\"alice\","
                        "\"name\":\"tracker\",\"version\":\"1.2.0\"}');"
                        "ops.op_korvel_create_simple_alias(me, 'new', ['^p'], '', false, 0);"
                        "ops.op_korvel_list_aliases(me).join() + ops.op_korvel_list_triggers(me).length"),
            "new0");
  // Checks the other direction: the package's alias, which has the name of one the user removed,
  // does not bring that one back.
  EXPECT_EQ(run(*rt, "ops.op_korvel_list_aliases(user).length"), "0");
}

TEST_F(AutomationOpsTest, HotkeysQueueTheirKeyAsWrittenAndNeedTheTriggersFlag) {
  auto rt = ready();
  ASSERT_TRUE(rt);
  EXPECT_EQ(run(*rt, "ops.op_korvel_create_hotkey(user, 'h', 'h', ['Shift', 'ctrl'], () => 1);"
                     "ops.op_korvel_remove_hotkey(user, 'nothing'); 'ok'"),
            "ok");
  // A removal is queued without asking whether the hotkey exists, so 'nothing' still gives an
  // action.
  ASSERT_EQ(take_actions(), (std::vector<std::string>{"AddHotkey", "RemoveHotkey"}));
  const auto* add = taken[0].get_if<A::AddHotkey>();
  EXPECT_EQ(add->function, 0u);
  EXPECT_EQ(add->definition.key, "h");
  // The raw op passes key and modifiers through with their spelling and order untouched. Checking
  // and rewriting them is done by the script surface, as the test of the derived names shows.
  EXPECT_EQ(add->definition.modifiers, (std::vector<std::string>{"Shift", "ctrl"}));
  EXPECT_EQ(add->definition.language, config::ScriptLang::JS);
  // A hotkey made here runs a function, so its definition carries no script text, although it does
  // name a language.
  EXPECT_FALSE(add->definition.script.has_value());
  EXPECT_EQ(*taken[1].get_if<A::RemoveHotkey>()->name, "nothing");
}

// ---- the script surface ----

TEST_F(AutomationOpsTest, EveryCreateFunctionRefusesBadInputWithItsTypeError) {
  auto rt = ready();
  ASSERT_TRUE(rt);
  // Where several things are wrong, the first one found is reported: {enabled: 1, singleton: 2}
  // names only enabled, whereas unknown options are listed together, as in "nmae, foo". A fire
  // limit must be a positive integer here, so the 0 that means "no limit" to the raw ops is
  // refused. An interval may be 0 but not negative or NaN.
  struct Case {
    const char* code;
    const char* thrown;
  } cases[] = {
      {"api.createAlias('x', 'y', null)", "TypeError: Options must be an object"},
      {"api.createAlias('x', 'y', {singleton: 1})", "TypeError: Option \"singleton\" must be a boolean"},
      {"api.createAlias('x', 5)", "TypeError: Script must be a string or function"},
      {"api.createAlias('x', 'y', {nmae: 'a', foo: 1})", "TypeError: Unexpected option(s): nmae, foo"},
      {"api.createAlias('x', 'y', {fireLimit: 0})", "TypeError: Option \"fireLimit\" must be a positive integer"},
      {"api.createAlias('x', 'y', {fireLimit: 1.5})", "TypeError: Option \"fireLimit\" must be a positive integer"},
      {"api.createAlias('x', 'y', {name: null})", "TypeError: Name must be a string. You provided: object"},
      {"api.createAlias('x', 'y', {name: 'a/b'})", "TypeError: Name cannot contain '/'"},
      {"api.createAlias('x', 'y', {name: '  '})", "TypeError: Name cannot be empty"},
      {"api.createTrigger('x', 'y', 7)", "TypeError: Options must be an object"},
      {"api.createTrigger('x', 'y', {prompt: 'yes'})", "TypeError: Option \"prompt\" must be a boolean"},
      {"api.createTrigger('x', 'y', {enabled: 1, singleton: 2})", "TypeError: Option \"enabled\" must be a boolean"},
      {"api.createTrigger('x', 'y', {lineLimits: 2})", "TypeError: Unexpected option(s): lineLimits"},
      {"api.createTrigger(5, 'y')", "TypeError: Patterns must be a string, RegExp, or an object with pattern properties"},
      {"api.createTrigger('x', null)", "TypeError: Script must be a string or function"},
      {"api.createTrigger({antiPatterns: ['a']}, 'y')", "TypeError: At least one pattern or raw pattern must be provided"},
      {"api.createTrigger(['a'], 'y')", "TypeError: At least one pattern or raw pattern must be provided"},
      {"api.createTrigger('x', 'y', {lineLimit: -1})", "TypeError: Option \"lineLimit\" must be a positive integer"},
      {"api.createTriggers({ok: {patterns: ['a'], script: 'b'}, 'bad:name': {patterns: ['a'], script: 'b'}})",
       "TypeError: Name cannot contain ':'"},
      {"api.createTriggers('x'.repeat(1 << 20))", "TypeError: Definitions must be an object"},
      {"api.createTriggers({a: null})", "TypeError: Definition \"a\" must be an object"},
      {"api.createTimer(null, () => 1)", "TypeError: Options must be an object"},
      {"api.createTimer({intervalMs: NaN}, () => 1)", "TypeError: Option \"intervalMs\" must be a non-negative number"},
      {"api.createTimer({intervalMs: -1}, () => 1)", "TypeError: Option \"intervalMs\" must be a non-negative number"},
      {"api.createTimer({intervalMs: 5}, 'x')", "TypeError: Handler must be a function"},
      {"api.createHotkey('h', () => 1)", "TypeError: keySpec must be an object of the form { key, modifiers? }"},
      {"api.createHotkey({key: 5}, () => 1)", "TypeError: keySpec must be an object of the form { key, modifiers? }"},
      {"api.createHotkey({key: 'h'}, 'x')", "TypeError: Handler must be a function"},
      {"api.createHotkey({key: 'h'}, () => 1, 7)", "TypeError: Options must be an object"},
      {"api.createHotkey({key: 'h'}, () => 1, {name: 'a', enabled: true})", "TypeError: Unexpected option(s): enabled"},
      {"api.createHotkey({key: 'Esc'}, () => 1)",
       "TypeError: Unknown key \"Esc\": give one character (\"h\"), a key name (\"F5\", \"ArrowUp\") or "
       "\"Code(KeyH)\""},
      {"api.createHotkey({key: ''}, () => 1)",
       "TypeError: Unknown key \"\": give one character (\"h\"), a key name (\"F5\", \"ArrowUp\") or "
       "\"Code(KeyH)\""},
      {"api.createHotkey({key: 'h', modifiers: ['ctrl', 'cmd']}, () => 1)",
       "TypeError: Unknown modifier \"cmd\": use ctrl, shift, alt or super"},
      {"api.createHotkey({key: 'h', modifiers: [1]}, () => 1)",
       "TypeError: Unknown modifier of type number: use ctrl, shift, alt or super"},
      {"api.createHotkey({key: 'h', modifiers: 'ctrl'}, () => 1)",
       "TypeError: modifiers must be an array of modifier names"},
      {"api.createTrigger(/x/g, 'y')",
       "TypeError: Pattern /x/g: the flag \"g\" is not supported (triggers and aliases take i, m, s and u)"},
      {"api.createAlias(['^a', /b/iy], 'y')",
       "TypeError: Pattern /b/iy: the flag \"y\" is not supported (triggers and aliases take i, m, s and u)"},
      {"api.createTrigger({patterns: ['a'], antiPatterns: [/n/d]}, 'y')",
       "TypeError: Pattern /n/d: the flag \"d\" is not supported (triggers and aliases take i, m, s and u)"},
      {"api.createAlias('n', 'x', 'y', 5)", "TypeError: Options must be an object"},
      {"api.createAlias('n', 'x', 'y', {name: 'm'})",
       "TypeError: createAlias: a positional name and options.name cannot both be given"},
      {"api.createTimer('n', {intervalMs: 1, name: 'm'}, () => 1)",
       "TypeError: createTimer: a positional name and options.name cannot both be given"},
  };
  // The cases share one runtime, so whatever they queue adds up and is checked once after the
  // loop.
  for (const auto& c : cases) {
    EXPECT_EQ(thrown(*rt, c.code), c.thrown) << c.code;
  }
  // Only the entry before the bad name in createTriggers was created.
  std::vector<std::string> creates;
  for (const auto& name : take_actions()) {
    // The name-first calls at the end of the table queue their notice before they throw, so the
    // echoes have to be left out.
    if (name != "Echo") creates.push_back(name);
  }
  // createTriggers works through its entries in order and does not undo the earlier ones: 'ok' is
  // created before 'bad:name' throws.
  EXPECT_EQ(creates, std::vector<std::string>{"AddTrigger"});
  // The index is into the unfiltered list. It holds because the createTriggers case comes before
  // the cases that echo.
  EXPECT_EQ(*taken[0].get_if<A::AddTrigger>()->name, "ok");
}

TEST_F(AutomationOpsTest, DerivedNamesFollowThePatternsTheIntervalAndTheKeys) {
  auto rt = ready();
  ASSERT_TRUE(rt);
  // Patterns and raw patterns are joined with " | ", regular expressions by their source without
  // flags, and anti-patterns are left out. A timer is named by its interval and its handler's
  // source with each run of white space made one space. A hotkey's name has the modifiers in lower
  // case and in a fixed order, so Shift, ctrl becomes ctrl+shift.
  EXPECT_EQ(run(*rt,
                "[api.createAlias([/^k(ill)?/i, '^x'], 'a').name,"
                " api.createTrigger({patterns: ['^a'], rawPatterns: [/\\x1b/], antiPatterns: ['no']}, 'b').name,"
                " api.createTimer({intervalMs: 50}, () => {  return   1;\n }).name,"
                " api.createHotkey({key: 'h', modifiers: ['Shift', 'ctrl']}, () => 1).name].join('\\n')"),
            "^k(ill)? | ^x\n^a | \\x1b\n50ms: () => { return 1; }\nctrl+shift+h");
  // Four things were created but only three actions queued: a timer is kept on the script side and
  // asks nothing of the runtime.
  ASSERT_EQ(take_actions(), (std::vector<std::string>{"AddAlias", "AddTrigger", "AddHotkey"}));
  // The i flag is missing from the derived name but not lost: it goes into the pattern as (?i).
  EXPECT_EQ(taken[0].get_if<A::AddAlias>()->definition.pattern, "(?i)^k(ill)?");
  // The handle binds the command line's own forms; the name keeps the key as the script wrote it.
  EXPECT_EQ(taken[2].get_if<A::AddHotkey>()->definition.key, "Character(h)");
  // Upper case, but still in the order the script gave, unlike in the derived name.
  EXPECT_EQ(taken[2].get_if<A::AddHotkey>()->definition.modifiers, (std::vector<std::string>{"SHIFT", "CTRL"}));
  // Removes the 50 ms timer, which would otherwise still be waiting when the test ends.
  ASSERT_EQ(run(*rt, "api.timers.get(api.timers.list()[0]).delete(); 'ok'"), "ok");
}

TEST_F(AutomationOpsTest, TheNameFirstFormCarriesItsNameAndIsToldOncePerFunction) {
  auto rt = ready();
  ASSERT_TRUE(rt);
  // The hotkey's 'ignored' stands where the name-first form takes no argument, and it must cause
  // no error.
  EXPECT_EQ(run(*rt,
                "const pkg = __korvel_create_api({kind: 'package', owner: 'alice', name: 'tracker', version: '1.0.0'});"
                "[pkg.createAlias('heal', '^h$', 'cast heal').name, pkg.createAlias('bash', '^b$', () => 1).name,"
                " pkg.createTrigger('t', '^t', 'x', {prompt: true}).name, pkg.createHotkey('hk', {key: 'x'}, () => 1,"
                " 'ignored').name, pkg.createTimer('tm', {intervalMs: 10}, () => 1).name].join()"),
            "heal,bash,t,hk,tm");
  // createAlias was called twice but has one Echo, ahead of its first action. The last Echo is for
  // createTimer and has no action after it.
  ASSERT_EQ(take_actions(), (std::vector<std::string>{"Echo", "AddAlias", "AddJsFunctionAlias", "Echo", "AddTrigger",
                                                       "Echo", "AddHotkey", "Echo"}));
  EXPECT_EQ(*taken[0].get_if<A::Echo>()->text,
            "[deprecated] createAlias was called name-first (from korvel://alice/tracker): the name argument moved into "
            "options -- createAlias(patterns, script, { name: \"...\" }). The old form stops working in korvel 0.5.");
  // Indexes 3 and 7 are the echoes of createTrigger and createTimer in the list above.
  EXPECT_NE(taken[3].get_if<A::Echo>()->text->find("(from korvel://alice/tracker)"), std::string::npos);
  EXPECT_NE(taken[7].get_if<A::Echo>()->text->find("createTimer({ ...options, name: \"...\" }, handler)"),
            std::string::npos);
  EXPECT_TRUE(taken[4].get_if<A::AddTrigger>()->definition.prompt);
  // The notice comes before the folding, so it is shown when that throws.
  EXPECT_EQ(thrown(*rt, "api.createTrigger('a', 'x', 'y', {name: 'b'})"),
            "TypeError: createTrigger: a positional name and options.name cannot both be given");
  // The package's API has already given its notice for createTrigger. This call goes through the
  // user's API object, which keeps its own count and so tells it again, with its own origin in the
  // text.
  ASSERT_EQ(take_actions(), std::vector<std::string>{"Echo"});
  EXPECT_NE(taken[0].get_if<A::Echo>()->text->find("(from user)"), std::string::npos);
  // pkg is a top-level const of an earlier script in this runtime and is still visible to this
  // one.
  ASSERT_EQ(run(*rt, "pkg.timers.get('tm').delete(); 'ok'"), "ok");
}

TEST_F(AutomationOpsTest, HandlesAskTheRuntimeAndRegistriesFindTheirOwn) {
  auto rt = ready();
  ASSERT_TRUE(rt);
  // The second singleton still gets a handle, but its created is false. The alias is found by
  // exists although the runtime has not applied it yet.
  EXPECT_EQ(run(*rt,
                "globalThis.a = api.createAlias('^x', 'y', {name: 'x', singleton: true, fireLimit: 2});"
                "globalThis.b = api.createAlias('^x', 'y', {name: 'x', singleton: true});"
                "[a.created, b.created, a.enabled, a.pattern, api.aliases.exists('x')].join()"),
            "true,false,true,^x,true");
  ASSERT_EQ(take_actions(), std::vector<std::string>{"AddAlias"});
  EXPECT_EQ(taken[0].get_if<A::AddAlias>()->fire_limit, 2u);
  // Stands for the runtime having applied the queued AddAlias, so the reads below are answered
  // with an entry in the registry.
  registered(session::AutomationKind::Alias, IsolateId::main(), session::Origin::user(), "x", "^x", true);
  // A handle from get did not create anything, so its created is undefined, which join writes as
  // nothing, like the missing trigger at the end. That explains the commas at both ends of the
  // expected text.
  EXPECT_EQ(run(*rt, "const h = api.aliases.get('x'); [h.created, h.enabled, h.pattern, api.aliases.list(),"
                     " api.triggers.get('x')].join()"),
            ",true,^x,x,");
  EXPECT_EQ(run(*rt, "a.enabled = false; a.delete(); a.delete(); 'ok'"), "ok");
  // A handle keeps no record of having been deleted, so the second delete queues another
  // RemoveAlias.
  EXPECT_EQ(take_actions(), (std::vector<std::string>{"SetAliasEnabled", "RemoveAlias", "RemoveAlias"}));
}

TEST_F(AutomationOpsTest, HotkeysBindOnceUnbindOnceAndStayListedUntilDeleted) {
  auto rt = ready();
  ASSERT_TRUE(rt);
  // Disabling unbinds the key, and doing it twice unbinds once. The hotkey stays in the registry
  // meanwhile, hence "helptrue". Creating another one under the same name puts a new handle in its
  // place, and get for an unknown name does not throw.
  EXPECT_EQ(run(*rt,
                "globalThis.k = api.createHotkey({key: 'F1'}, () => 1, {name: 'help'});"
                "k.enabled = false; k.enabled = false;"
                "const listed = api.hotkeys.list().join() + api.hotkeys.exists('help');"
                "k.enabled = true;"
                "api.createHotkey({key: 'F2'}, () => 2, {name: 'help'});"
                "const replaced = api.hotkeys.get('help') !== k;"
                "api.hotkeys.get('help').delete(); api.hotkeys.get('nothing');"
                "[listed, replaced, api.hotkeys.list().length].join()"),
            "helptrue,true,0");
  // In order: F1 is bound, unbound by enabled = false, bound again by enabled = true, unbound when
  // its name is reused, then F2 is bound, and unbound by delete.
  EXPECT_EQ(take_actions(), (std::vector<std::string>{"AddHotkey", "RemoveHotkey", "AddHotkey", "RemoveHotkey",
                                                       "AddHotkey", "RemoveHotkey"}));
  EXPECT_EQ(taken[4].get_if<A::AddHotkey>()->definition.key, "F2");
}

TEST_F(AutomationOpsTest, TimersFireToTheirLimitAndLeaveTheirRegistry) {
  auto rt = ready();
  ASSERT_TRUE(rt);
  // The second 'swap' takes the place of the first, so old.enabled is already false and the name
  // is listed once. Setting enabled to false stops a timer without taking it off the list, so
  // 'stopped' is still there.
  ASSERT_EQ(run(*rt,
                "globalThis.fired = [];"
                "api.createTimer({intervalMs: 1, repeat: true, fireLimit: 3, name: 'r'}, () => fired.push('r'));"
                "api.createTimer({intervalMs: 1, name: 'once'}, () => { fired.push('once'); throw new Error('x'); });"
                "const old = api.createTimer({intervalMs: 1, repeat: true, name: 'swap'}, () => fired.push('old'));"
                "api.createTimer({intervalMs: 1, repeat: true, fireLimit: 1, name: 'swap'}, () => fired.push('new'));"
                "const stopped = api.createTimer({intervalMs: 1, name: 'stopped'}, () => fired.push('stopped'));"
                "stopped.enabled = false;"
                "[old.enabled, api.timers.list()].join()"),
            "false,r,once,swap,stopped");
  // The one-shot timer's throw ends a poll; the next polls go on.
  for (int i = 0; i < 50; ++i) {
    // A poll that ends with the script's exception gives no state, and the loop carries on. The
    // limit of 50 rounds keeps a timer that does not stop from hanging the test.
    auto state = drain(*rt);
    if (state && *state == script::js_runtime::LoopState::Idle) break;
  }
  // The timer r fired three times, up to its limit. Timers that have run out leave the registry,
  // also the one whose handler threw. The replaced and the stopped timer did not fire, and only
  // the stopped one is still listed.
  EXPECT_EQ(run(*rt, "[fired.filter((f) => f === 'r').length, fired.includes('once'), fired.includes('old'),"
                     " fired.includes('new'), fired.includes('stopped'), api.timers.list()].join()"),
            "3,true,false,true,false,stopped");
}

}  // namespace
}  // namespace korvel::ops::testing
