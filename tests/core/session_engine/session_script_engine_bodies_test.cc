// Inline trigger and alias bodies in a session's script engine: how they
// compile, the `matches` they see whatever scripts did to the global one,
// their captures' characters, the names they resolve, and what they
// complete, declare and fail with.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/session_engine/inline_body.h"
#include "core/session_engine/session_script_engine_fixture.h"

namespace korvel::session_engine {
namespace {

using session::ActionResult;
using session::RuntimeAction;
using test_support::SessionScriptEngineTest;

TEST_F(SessionScriptEngineTest, InlineBodiesCompileRunWithTheirMatchesAndSendStrings) {
  auto engine = make();
  ASSERT_TRUE(engine);
  const IsolateId main = IsolateId::main();
  EXPECT_EQ(*engine->add_script(main, {"globalThis.seen = JSON.stringify(matches); 'nothing'.length"}), 0u);
  EXPECT_EQ(*engine->add_script(main, {"`say ${matches.who}`"}), 1u);
  EXPECT_EQ(*engine->add_script(main, {"throw new Error('boom')"}), 2u);

  // Errors name the body and its line as written, the wrapper not counted.
  auto compile = engine->add_script(main, {"1;\nlet = = 1;", "trigger 'hp'", false});
  ASSERT_FALSE(compile);
  EXPECT_EQ(compile.error().message(), "Failed to compile trigger 'hp': line 2: SyntaxError: Unexpected token '='");
  EXPECT_EQ(engine->add_script(IsolateId::package("a", "b", "1"), {"1"}).error().message(),
            "Isolate Package { owner: \"a\", name: \"b\", version: \"1\" } not found");

  auto three = captures({{"Bob waves", std::nullopt}, {"Bob", std::nullopt}, {"waves", std::string("what")}});
  auto ran = engine->run_script(manager, main, 0, three.get(), 0);
  ASSERT_TRUE(ran) << ran.error().full();
  EXPECT_TRUE(ran->is<ActionResult::Done>());
  EXPECT_EQ(eval(*engine, main, "seen"), R"({"0":"Bob waves","1":"Bob","2":"waves","what":"waves"})");
  EXPECT_TRUE(pending->empty()) << "a numeric completion value sends nothing";

  auto named = captures({{"x", std::nullopt}, {"Alice", std::string("who")}});
  ASSERT_TRUE(engine->run_script(manager, main, 1, named.get(), 4));
  ASSERT_EQ(pending->size(), 1u);
  const auto* send = pending->front().get_if<RuntimeAction::SendUnlessCaptured>();
  ASSERT_NE(send, nullptr);

  auto thrown = engine->run_script(manager, main, 2, nullptr, 5);
  ASSERT_TRUE(thrown);
  ASSERT_TRUE(thrown->is<ActionResult::Message>()) << thrown->value.index() << " " << pending->size();
  EXPECT_EQ(thrown->get_if<ActionResult::Message>()->text, "Error: boom\n  at script:1:7");
  EXPECT_FALSE(setup->interop_depth(engine->runtime_of(main)->op_state()).value_or(0) != 0)
      << "the depth before the call is put back";

  EXPECT_EQ(engine->run_script(manager, main, 3, nullptr, 0).error().message(), "Script 3 not found");
  EXPECT_EQ(engine->call_javascript_function(manager, main, 0, nullptr, 0).error().message(), "Function 0 not found");

  // A body that never returns is ended by the call limit; the engine goes on.
  ASSERT_EQ(*engine->add_script(main, {"for (;;) {}"}), 3u);
  auto endless = engine->run_script(manager, main, 3, nullptr, 0);
  ASSERT_TRUE(endless);
  EXPECT_EQ(endless->get_if<ActionResult::Message>()->text, "script call ran longer than 500 ms and was stopped");
  EXPECT_EQ(eval(*engine, main, "'still here'"), "still here");
}

// A line's fires run one after another in place: each gets the whole call
// limit of its own, however many ran before it, and an endless one among
// them is ended at its limit, not before, while the ones after it run.
TEST_F(SessionScriptEngineTest, AnEndlessFireAmongALinesFiresIsEndedAtItsOwnLimit) {
  auto engine = make();
  ASSERT_TRUE(engine);
  const IsolateId main = IsolateId::main();
  ASSERT_EQ(*engine->add_script(main, {"globalThis.fired = (globalThis.fired ?? 0) + matches[1].length - 2"}), 0u);
  ASSERT_EQ(*engine->add_script(main, {"for (;;) {}"}), 1u);
  const auto line = captures({{"orc hits you", std::nullopt}, {"orc", std::nullopt}});
  using Clock = std::chrono::steady_clock;
  for (int fire = 1; fire <= 60; ++fire) {
    SCOPED_TRACE(fire);
    const bool endless = fire == 50;
    const auto start = Clock::now();
    auto ran = engine->run_script(manager, main, endless ? 1 : 0, line.get(), 0);
    const auto took = Clock::now() - start;
    ASSERT_TRUE(ran) << ran.error().full();
    if (!endless) {
      EXPECT_TRUE(ran->is<ActionResult::Done>());
      continue;
    }
    ASSERT_TRUE(ran->is<ActionResult::Message>());
    EXPECT_EQ(ran->get_if<ActionResult::Message>()->text, "script call ran longer than 500 ms and was stopped");
    EXPECT_GE(took, std::chrono::milliseconds(500));
    EXPECT_LT(took, std::chrono::milliseconds(1500));
  }
  EXPECT_EQ(eval(*engine, main, "fired"), "59");
}

// A shut-down isolate fails its calls for the session to end on; a script
// error that merely reads the same is shown as any other.
TEST_F(SessionScriptEngineTest, CallsIntoAShutDownIsolateFailInsteadOfShowingAMessage) {
  termination = std::make_shared<engine::ScriptTermination>();
  auto engine = make();
  ASSERT_TRUE(engine);
  const IsolateId main = IsolateId::main();
  ASSERT_EQ(*engine->add_script(main, {"throw new Error('script runtime was shut down')"}), 0u);
  ASSERT_EQ(*engine->add_script(main, {"'fine'"}), 1u);
  auto look_alike = engine->run_script(manager, main, 0, nullptr, 0);
  ASSERT_TRUE(look_alike) << look_alike.error().full();
  ASSERT_TRUE(look_alike->is<ActionResult::Message>());
  EXPECT_EQ(look_alike->get_if<ActionResult::Message>()->text, "Error: script runtime was shut down\n  at script:1:7");

  termination->terminate();
  auto ended = engine->run_script(manager, main, 1, nullptr, 0);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().kind(), ErrorKind::Terminated);
  EXPECT_EQ(ended.error().full(), "script runtime was shut down");
}

TEST_F(SessionScriptEngineTest, MatchesAreOwnDataPropertiesWhateverTheScriptChangedAndEveryShapeIsRight) {
  auto engine = make();
  ASSERT_TRUE(engine);
  const IsolateId main = IsolateId::main();
  // Setters on the prototype would catch an assignment; a definition passes them by.
  eval(*engine, main,
       "globalThis.caught = []; for (const k of ['0', '1', 'who']) Object.defineProperty(Object.prototype, k, "
       "{ set(v) { caught.push(k); }, configurable: true }); 'x'");
  ASSERT_EQ(*engine->add_script(main,
                                {"globalThis.seen = JSON.stringify(matches) + ' ' + "
                                 "(Object.getPrototypeOf(matches) === Object.prototype) + ' ' + "
                                 "Object.getOwnPropertyNames(matches).join(',')"}),
            0u);
  const auto function = register_function(
      *engine, main, "(m) => { globalThis.got = JSON.stringify(m) + ' ' + Object.getOwnPropertyNames(m).join(','); }");

  struct Case {
    std::vector<session::MatchCapture> list;
    std::string json;
    std::string names;
  };
  const std::vector<Case> cases = {
      {{{"Bob waves", std::nullopt}, {"Bob", std::string("who")}}, R"({"0":"Bob waves","1":"Bob","who":"Bob"})",
       "0,1,who"},
      // The same shape again, with other texts and characters beyond ASCII.
      {{{"Zoë nods", std::nullopt}, {"Zoë", std::string("who")}}, R"({"0":"Zoë nods","1":"Zoë","who":"Zoë"})",
       "0,1,who"},
      {{{"", std::nullopt}}, R"({"0":""})", "0"},
      {{}, "{}", ""},
      // A group named like a position or like the prototype is a property too.
      {{{"a", std::nullopt}, {"b", std::string("0")}, {"c", std::string("__proto__")}},
       R"({"0":"b","1":"b","2":"c","__proto__":"c"})", "0,1,2,__proto__"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(engine->run_script(manager, main, 0, captures(c.list).get(), 0));
    EXPECT_EQ(eval(*engine, main, "seen"), c.json + " true " + c.names);
    ASSERT_TRUE(engine->call_javascript_function(manager, main, function, captures(c.list).get(), 0));
    EXPECT_EQ(eval(*engine, main, "got"), c.json + " " + c.names);
  }
  // More shapes than the isolate keeps functions for are made all the same.
  for (int i = 0; i < 300; ++i) {
    const std::string name = "g" + std::to_string(i);
    ASSERT_TRUE(engine->run_script(manager, main, 0, captures({{"x", std::nullopt}, {"y", name}}).get(), 0));
    ASSERT_EQ(eval(*engine, main, "seen"), R"({"0":"x","1":"y",")" + name + R"(":"y"} true 0,1,)" + name);
  }
  EXPECT_EQ(eval(*engine, main, "caught.length"), "0");
}

// A firing assigns "matches" as an assignment in the script would: a setter
// a script put there sees the object, and neither its refusal nor the
// getter beside it keeps the body from running. What the bodies take their
// captures from cannot be replaced or removed by a script.
TEST_F(SessionScriptEngineTest, BodiesRunWhateverTheScriptsMadeOfTheGlobalMatches) {
  auto engine = make();
  ASSERT_TRUE(engine);
  const IsolateId main = IsolateId::main();
  ASSERT_EQ(*engine->add_script(main, {"globalThis.seen = matches[1] + ' ' + saw.join(',')"}), 0u);
  eval(*engine, main,
       "globalThis.saw = []; __korvel_matches = () => ['forged', 'forged']; delete globalThis.__korvel_matches; "
       "Object.defineProperty(globalThis, 'matches', { set(v) { saw.push(v[1]); throw new Error('no'); }, "
       "get() { return { 1: 'got' }; }, configurable: true }); 'x'");
  ASSERT_TRUE(engine->run_script(manager, main, 0, captures({{"Bob waves", std::nullopt}, {"Bob", std::nullopt}}).get(), 0));
  EXPECT_EQ(eval(*engine, main, "seen"), "got Bob");
  eval(*engine, main, "delete globalThis.matches; 'x'");
  ASSERT_TRUE(engine->run_script(manager, main, 0, captures({{"Ann nods", std::nullopt}, {"Ann", std::nullopt}}).get(), 0));
  EXPECT_EQ(eval(*engine, main, "seen"), "Ann Bob");
  // A setter that never returns is stopped as the body would be, in a shape
  // the body has seen and in one past those it keeps a form for.
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(engine->run_script(manager, main, 0, captures({{"x", std::nullopt}, {"y", "g" + std::to_string(i)}}).get(), 0));
  }
  eval(*engine, main, "Object.defineProperty(globalThis, 'matches', { set(v) { for (;;) {} }, configurable: true }); 'x'");
  for (const auto& list : {std::vector<session::MatchCapture>{{"Ann nods", std::nullopt}},
                           std::vector<session::MatchCapture>{{"x", std::nullopt}, {"y", std::string("g20")}}}) {
    auto endless = engine->run_script(manager, main, 0, captures(list).get(), 0);
    ASSERT_TRUE(endless && endless->is<ActionResult::Message>());
    EXPECT_EQ(endless->get_if<ActionResult::Message>()->text, "script call ran longer than 500 ms and was stopped");
  }
}

// A capture's text reaches a body as its characters: ASCII as it is, other
// UTF-8 decoded (beyond the first plane as two units), and each ill-formed
// sequence as one U+FFFD, as the engine's own decoder replaces it.
TEST_F(SessionScriptEngineTest, CaptureTextsReachBodiesAsTheirCharacters) {
  auto engine = make();
  ASSERT_TRUE(engine);
  const IsolateId main = IsolateId::main();
  constexpr std::string_view kUnits =
      "Array.from({length: M.length}, (_, i) => M.charCodeAt(i).toString(16)).join(' ')";
  const std::string body = std::string(kUnits);
  ASSERT_EQ(*engine->add_script(main, {"const M = matches[0]; globalThis.seen = " + body}), 0u);
  const auto function =
      register_function(*engine, main, "(m) => { const M = m[0]; globalThis.got = " + body + "; }");

  struct Case {
    std::string text;
    std::string units;
  };
  const std::vector<Case> cases = {
      {"Bob says hello there", "42 6f 62 20 73 61 79 73 20 68 65 6c 6c 6f 20 74 68 65 72 65"},
      {"", ""},
      {"caf\xC3\xA9", "63 61 66 e9"},
      {"0123456789\xC3\xA9!", "30 31 32 33 34 35 36 37 38 39 e9 21"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", "65e5 672c"},
      {"\xF0\x9F\x98\x80x", "d83d de00 78"},
      {"\xC2\x80 \xEF\xBF\xBF \xF4\x8F\xBF\xBF", "80 20 ffff 20 dbff dfff"},
      // The first non-ASCII byte in each place a word-wise scan looks:
      // the first word, across its end, in a tail shorter than a word.
      {"a\xC3\xA9" "bcdefghij", "61 e9 62 63 64 65 66 67 68 69 6a"},
      {"abcdefg\xC3\xA9", "61 62 63 64 65 66 67 e9"},
      {"abcdefghi\xC3\xA9", "61 62 63 64 65 66 67 68 69 e9"},
      {"abcdefghijklmn\xC3\xA9", "61 62 63 64 65 66 67 68 69 6a 6b 6c 6d 6e e9"},
      {"abcdefghijklmnop", "61 62 63 64 65 66 67 68 69 6a 6b 6c 6d 6e 6f 70"},
      {"abcdefghijklmnopq", "61 62 63 64 65 66 67 68 69 6a 6b 6c 6d 6e 6f 70 71"},
      {"abc\xC3\xA9", "61 62 63 e9"},
      // Runs of two-byte, three-byte and four-byte letters.
      {"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD: \xCE\xB1\xCF\x89", "418 432 430 43d 3a 20 3b1 3c9"},
      {"\xE6\x9C\x89\xE4\xBA\xBA\xEF\xBC\x9F", "6709 4eba ff1f"},
      {"\xF0\x9F\x90\x89\xF0\x9F\x98\x82", "d83d dc09 d83d de02"},
      // Ill-formed: cut short, a stray continuation, overlong forms, an
      // encoded surrogate, past U+10FFFF, a byte UTF-8 never uses.
      {"a\xC3", "61 fffd"},
      {"\xC3(", "fffd 28"},
      {"x\x80y", "78 fffd 79"},
      {"\xC0\xAF", "fffd fffd"},
      {"\xE0\x80\xAF", "fffd fffd fffd"},
      {"\xED\xA0\x80", "fffd fffd fffd"},
      {"\xF4\x90\x80\x80", "fffd fffd fffd fffd"},
      {"\xF0\x9F\x98", "fffd"},
      {"\xC3\xA9\xFF", "e9 fffd"},
      {"\xD0\x98\xD0", "418 fffd"},
      {"\xD0\x98\xD0(", "418 fffd 28"},
      {"\xE6\x97(", "fffd 28"},
      {"\xF0\x9F\x98(", "fffd 28"},
      {"\xF0\x9F(\x98\x80", "fffd 28 fffd fffd"},
      {"\xF5\x80\x80\x80", "fffd fffd fffd fffd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    ASSERT_TRUE(engine->run_script(manager, main, 0, captures({{c.text, std::nullopt}}).get(), 0));
    EXPECT_EQ(eval(*engine, main, "seen"), c.units);
    ASSERT_TRUE(engine->call_javascript_function(manager, main, function, captures({{c.text, std::nullopt}}).get(), 0));
    EXPECT_EQ(eval(*engine, main, "got"), c.units);
  }
}

// Inline bodies against a user API whose members are fixed: free names are
// the API's members first, then globals, whatever form the body is
// compiled in (a body that declares or assigns a member's name keeps the
// dynamic form).
TEST_F(SessionScriptEngineTest, FreeNamesInBodiesAreTheApisMembersFirstThenGlobals) {
  auto engine = make();
  ASSERT_TRUE(engine);
  const IsolateId main = IsolateId::main();
  eval(*engine, main,
       "globalThis.reads = 0; globalThis.who = () => 'global'; globalThis.other = 'other';"
       "Object.defineProperty(globalThis, '__korvel_user_api', { value: Object.freeze({ who: () => 'api', "
       "get now() { return ++reads; } }), writable: false, configurable: false }); 'x'");
  struct Case {
    std::string body;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"out = who() + ' ' + other", "api other"},
      {"out = [now, now, reads].join()", "1,2,2"},
      {"function f() { return who(); } out = f()", "api"},
      {"out = (() => who())() + ({ who: 'a key' }).who + [...[who]].length", "apia key1"},
      {"{ let who = () => 'inner'; out = who(); }", "inner"},
      {"var who = 5; out = typeof who", "function"},
      {"who = 1; out = typeof who", "function"},
      {"out = [typeof delete who, typeof who].join()", "boolean,function"},
      {"out = eval('who()')", "api"},
      {"var { who } = { who: 1 }; out = typeof who", "function"},
      {"out = typeof now", "number"},
  };
  for (const auto& c : cases) {
    auto script = engine->add_script(main, std::string_view(c.body));
    ASSERT_TRUE(script) << c.body << ": " << script.error().full();
    auto ran = engine->run_script(manager, main, *script, nullptr, 0);
    ASSERT_TRUE(ran && ran->is<ActionResult::Done>()) << c.body;
    EXPECT_EQ(eval(*engine, main, "String(out)"), c.out) << c.body;
  }
  // The completion value is the body's: a string is sent, nothing else is.
  auto said = engine->add_script(main, std::string_view("if (who()) { 'say ' + who() }"));
  auto quiet = engine->add_script(main, std::string_view("if (who()) { 'say ' + who(); 0 } let x = 1;"));
  ASSERT_TRUE(said && quiet);
  const auto sent = pending->size();
  ASSERT_TRUE(engine->run_script(manager, main, *quiet, nullptr, 0));
  ASSERT_TRUE(engine->run_script(manager, main, *said, nullptr, 0));
  ASSERT_EQ(pending->size(), sent + 1);
  EXPECT_NE(pending->back().get_if<RuntimeAction::SendUnlessCaptured>(), nullptr);
  auto bad = engine->add_script(main, std::string_view("who(;"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Failed to compile script: line 1: SyntaxError: Unexpected token ';'");
}

// What a body's script gives, whatever the body holds: its completion value
// (a string is sent), `this`, its declarations and the place of its errors
// in the body as written. A body compiled in any other form must give the
// same; where a failing expression stands in its statement is part of that.
TEST_F(SessionScriptEngineTest, EveryFormOfBodyCompletesDeclaresAndFailsAsItsScript) {
  auto engine = make();
  ASSERT_TRUE(engine);
  const IsolateId main = IsolateId::main();
  struct Case {
    std::string body;
    std::optional<std::string> sent;  // the completion value sent, if a string
    std::string after = "";            // an expression whose value the body set
    std::string value = "";
  };
  const std::vector<Case> cases = {
      {"'say ' + matches[1]", "say Bob"},
      {"n1 = 1; 'say a;b'", "say a;b", "n1", "1"},
      // A `;` in a template's code, its text and a nested function.
      {"`say ${[1, 2].map((n) => { const m = n; return `${m};`; }).join('')}`", "say 1;2;"},
      {"'say x';;", "say x"},
      {"'say x'; 0", std::nullopt},
      {"'say x';\n  n2 = 'two';\n", "two", "n2", "two"},
      {"this === globalThis ? 'say this' : 'not this'", "say this"},
      {"typeof arguments", "undefined"},
      {"(function () { return 'say inner'; })()", "say inner"},
      // A line break that ends a statement, a block, declarations, a label.
      {"'say one'\n'say two'", "say two"},
      {"{ 'say block' }", "say block"},
      {"function f1() { return 'f'; } 'say ' + f1()", "say f", "typeof f1", "function"},
      {"var v1 = 'say v'; v1", "say v", "v1", "say v"},
      {"let [q] = ['say q']; q", "say q", "typeof q", "undefined"},
      {"l1: 'say label'", "say label"},
      {"'say ' + 6 / 2", "say 3"},
      {"'say' // a comment", "say"},
      // Declarations alone complete with nothing.
      {"var v2 = 'say v2';", std::nullopt, "v2", "say v2"},
      {"if (false) 'say no';", std::nullopt},
  };
  for (const auto& c : cases) {
    auto script = engine->add_script(main, std::string_view(c.body));
    ASSERT_TRUE(script) << c.body << ": " << script.error().full();
    const auto sent_before = pending->size();
    auto ran = engine->run_script(manager, main, *script, captures({{"Bob waves", std::nullopt}, {"Bob", std::nullopt}}).get(), 0);
    ASSERT_TRUE(ran && ran->is<ActionResult::Done>()) << c.body;
    if (c.sent) {
      ASSERT_EQ(pending->size(), sent_before + 1) << c.body;
      const auto* send = pending->back().get_if<RuntimeAction::SendUnlessCaptured>();
      ASSERT_NE(send, nullptr) << c.body;
      EXPECT_EQ(*send->text, *c.sent) << c.body;
    } else {
      EXPECT_EQ(pending->size(), sent_before) << c.body;
    }
    if (!c.after.empty()) {
      EXPECT_EQ(eval(*engine, main, "String(" + c.after + ")"), c.value) << c.body;
    }
  }
  // A failing body names the place in the body, as written: for a name
  // that is not defined, the start of its statement.
  const std::vector<std::pair<std::string, std::string>> failures = {
      {"nope(); 1", "ReferenceError: nope is not defined\n  at script:1:1"},
      {"1;\n  'x', nope()", "ReferenceError: nope is not defined\n  at script:2:3"},
      {"throw new Error('boom')", "Error: boom\n  at script:1:7"},
  };
  for (const auto& [body, text] : failures) {
    auto script = engine->add_script(main, std::string_view(body));
    ASSERT_TRUE(script) << body;
    auto ran = engine->run_script(manager, main, *script, nullptr, 0);
    ASSERT_TRUE(ran && ran->is<ActionResult::Message>()) << body;
    EXPECT_EQ(ran->get_if<ActionResult::Message>()->text, text) << body;
  }
  // A statement that only a function's body may hold is refused.
  auto returned = engine->add_script(main, std::string_view("return 'x'"));
  ASSERT_FALSE(returned);
  EXPECT_EQ(returned.error().message(), "Failed to compile script: line 1: SyntaxError: Illegal return statement");
}

// A body is fired without its captures only when nothing it runs could look
// at `matches`: every way a script reaches them, directly, through code it
// calls or through names resolved as it runs, keeps them.
TEST(BodyReadsMatchesTest, OnlyBodiesThatCanReachNoMatchesGoWithoutThem) {
  const ApiMemberLookup api = [](std::string_view name) {
    if (name == "send" || name == "echo" || name == "gmcp") return ApiMember::Data;
    if (name == "session") return ApiMember::Other;
    return ApiMember::None;
  };
  const ApiMemberLookup send_is_a_getter = [](std::string_view name) {
    return name == "send" ? ApiMember::Other : ApiMember::None;
  };
  struct Case {
    std::string_view body;
    bool reads;
  };
  const std::vector<Case> cases = {
      {"send(\"look\")", false},
      {"send('kill orc'); echo(\"done\");", false},
      {"if (true) send(\"a\"); else send(\"b\")", false},
      {"send(\"it's \\\"quoted\\\" matches[1]\") // matches\n/* matches */ echo(1.5 + 2)", false},
      {"", false},
      {"send(\"\\u0061\")", false},
      // Directly, and every other way a body can get at them.
      {"send(matches[1])", true},
      {"const [, who] = matches; send(who)", true},
      {"(function () { send(arguments[0][1]); })(matches)", true},
      {"eval('send(matches[1])')", true},
      {"tell(matches)", true},
      {"peek()", true},
      {"send(globalThis.matches[1])", true},
      {"send(this.matches)", true},
      {"send(`say ${\"x\"}`)", true},
      {"send(/x/.source)", true},
      {"send({ toString() { return \"x\"; } })", true},
      {"send(send)", true},
      {"echo(gmcp)", true},
      {"send.call(null, \"x\")", true},
      {"send = () => 1; send(\"x\")", true},
      {"var send = tell; send(\"x\")", true},
      {"session(\"x\")", true},
      {"send(\"unterminated)", true},
      {"/* unterminated send(\"x\")", true},
      {"send(\"x\"); m\\u0061tches", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(body_reads_matches(c.body, api), c.reads) << c.body;
    EXPECT_TRUE(body_reads_matches(c.body, {})) << "members that may change: " << c.body;
  }
  EXPECT_TRUE(body_reads_matches("send(\"look\")", send_is_a_getter));
}

}  // namespace
}  // namespace korvel::session_engine
