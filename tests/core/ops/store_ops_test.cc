// Session store ops against real V8: the argument checks, capability gates
// and root lookups every store op shares, the write gate (read-only roots,
// writes from a copy that is not the producer's home), and what reads,
// writes, watches and bindings give.

#include <functional>

#include <fmt/format.h>

#include "base/json/json_strict.h"
#include "core/store/runtime_catalogue.h"
#include "core/store/session_store.h"
#include "korvel_ops_fixture.h"
#include "script/js_runtime/extension.h"
#include "support/log_capture.h"

namespace korvel::ops::testing {
namespace {

using A = session::RuntimeAction;
using C = Capability;

// Script helpers: a user writer seat, a consumer root, and the raw ops.
constexpr std::string_view kPrelude =
    "globalThis.user = ops.op_korvel_interop_resolve_creator('{\"kind\":\"user\"}');"
    "globalThis.gmcpRoot = ops.op_korvel_interop_resolve_consumer_root('gmcp', '');"
    "globalThis.userRoot = ops.op_korvel_interop_resolve_consumer_root('user', '');"
    "globalThis.prev = ops.op_korvel_interop_resolve_previous_root(user);"
    "globalThis.S = (path, value) => ops.op_korvel_store_set(user, path, JSON.stringify(value));"
    "globalThis.G = (path) => ops.op_korvel_store_get(user, path);"
    "globalThis.T = (path) => ops.op_korvel_store_get_tagged(user, path);"
    "globalThis.K = (path) => ops.op_korvel_store_keys(user, path);"
    "globalThis.PG = (path) => ops.op_korvel_store_previous_get(prev, path);"
    "globalThis.PT = (path) => ops.op_korvel_store_previous_get_tagged(prev, path);"
    "globalThis.PK = (path) => ops.op_korvel_store_previous_keys(prev, path);"
    "'ready'";

// The prelude for `isolate`: a package isolate's writer seat is its own
// package's.
std::string prelude_for(const IsolateId& isolate) {
  std::string prelude(kPrelude);
  if (const auto* pkg = isolate.as_package()) {
    const std::string own = fmt::format(R"({{"kind":"package","owner":"{}","name":"{}","version":"{}"}})",
                                        pkg->owner(), pkg->name(), pkg->version());
    prelude.replace(prelude.find(R"({"kind":"user"})"), std::string_view(R"({"kind":"user"})").size(), own);
  }
  return prelude;
}

class StoreOpsTest : public KorvelOpsTest {
 protected:
  std::unique_ptr<script::js_runtime::ScriptRuntime> ready(IsolateId isolate = IsolateId::main(),
                                                           KorvelGrants grants = KorvelGrants::all()) {
    const std::string prelude = prelude_for(isolate);
    auto rt = make(std::move(isolate), grants);
    if (rt) {
      EXPECT_EQ(run(*rt, prelude), "ready");
    }
    return rt;
  }
  store::FlushOutcome flush() { return session.store->flush(); }
};

TEST_F(StoreOpsTest, EveryOpChecksItsArgumentsThenItsCapabilityThenItsRoot) {
  std::string p64 = "a";
  for (int i = 1; i < 64; ++i) p64 += ".a";
  const std::string u32 = "TypeError: expected u32";
  const std::string no_read = "Error: korvel: this package did not request the 'interop:read' capability";
  const std::string no_write = "Error: korvel: this package did not request the 'interop:write' capability";
  struct Case {
    const char* name;
    KorvelGrants grants;
    std::string code;
    std::string thrown;
  } cases[] = {
      {"root id not a number", KorvelGrants::all(), "ops.op_korvel_store_get('x', '')", u32},
      {"conversion before the gate", KorvelGrants(), "ops.op_korvel_store_keys({}, '')", u32},
      {"token not a number", KorvelGrants::all(), "ops.op_korvel_store_unwatch('1')", u32},
      {"callback not a function", KorvelGrants::all(), "ops.op_korvel_store_watch('gmcp', 'a', 5, false)",
       "TypeError: expected Function"},
      {"a throwing path conversion passes through", KorvelGrants::all(),
       "ops.op_korvel_store_get(user, {toString() { throw new RangeError('boom') }})", "RangeError: boom"},
      {"read without interop:read", grants_with({C::InteropWrite}), "G('a')", no_read},
      {"previous read without interop:read", grants_with({C::InteropWrite}), "PK('')", no_read},
      {"watch without interop:read", grants_with({C::InteropWrite}),
       "ops.op_korvel_store_watch('gmcp', 'a', () => {}, false)", no_read},
      {"unwatch without interop:read", KorvelGrants(), "ops.op_korvel_store_unwatch(0)", no_read},
      {"bind without interop:read", KorvelGrants(), "ops.op_korvel_store_bind('gmcp', 'a')", no_read},
      {"write without interop:write", grants_with({C::InteropRead}), "S('a', 1)", no_write},
      {"the gate comes before the root", grants_with({C::InteropRead}),
       "ops.op_korvel_store_set(99, '', '1')", no_write},
      {"an event id", KorvelGrants::all(), "ops.op_korvel_store_get(2147483648, '')",
       "Error: korvel: interop id 2147483648 names an event, not a root"},
      {"a negative id has the top bit set", KorvelGrants::all(), "ops.op_korvel_store_get_tagged(-1, '')",
       "Error: korvel: interop id 4294967295 names an event, not a root"},
      {"an id past the table", KorvelGrants::all(), "ops.op_korvel_store_previous_get(99, '')",
       "Error: korvel: unknown interop root id 99"},
      {"a bad subpath", KorvelGrants::all(), "G('a.')", "Error: korvel: invalid store path: trailing '.' in \"a.\""},
      {"prefix and subpath past 64, one korvel: prefix", KorvelGrants::all(),
       "ops.op_korvel_store_get(ops.op_korvel_interop_resolve_consumer_root('gmcp', '" + p64.substr(0, 119) +
           "'), 'b.c.d.e.f')",
       "Error: korvel: invalid store path: path exceeds the 64-segment depth limit in " + p64.substr(0, 119) +
           ".b.c.d.e.f"},
      {"a value that is not JSON", KorvelGrants::all(), "ops.op_korvel_store_set(user, 'a', 'undefined')",
       "Error: korvel: store value must be JSON: "},
      {"a write through a consumer root", KorvelGrants::all(), "ops.op_korvel_store_set(userRoot, 'a', '1')",
       "Error: korvel: interop state write through a read-only consumer root"},
      {"another producer's root is read-only", KorvelGrants::all(), "ops.op_korvel_store_set(gmcpRoot, 'a', '1')",
       "Error: korvel: interop state write through a read-only consumer root"},
      {"a write through a previous view, even at home", KorvelGrants::all(),
       "ops.op_korvel_store_set(prev, 'a', '1')",
       "Error: korvel: interop state write through a read-only previous-generation view"},
      {"an unknown watch producer", KorvelGrants::all(), "ops.op_korvel_store_watch('sys', 'a', () => {}, false)",
       "Error: korvel: unknown store producer \"sys\" (expected \"user\", \"gmcp\", or \"korvel://owner/name\")"},
      {"an unknown bind producer", KorvelGrants::all(), "ops.op_korvel_store_bind('a/b/c', 'a')",
       "Error: korvel: unknown store producer \"a/b/c\" (expected \"user\", \"gmcp\", or \"korvel://owner/name\")"},
      {"a bad watch path", KorvelGrants::all(), "ops.op_korvel_store_watch('gmcp', 'a[b]', () => {}, true)",
       "Error: korvel: invalid store path: brackets take a quoted key (e.g. [\"key\"]) in \"a[b]\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The helpers are made with every grant; the case's grants only gate the
    // op under test, which needs a runtime of its own.
    auto rt = make(package_isolate(), c.grants);
    ASSERT_TRUE(rt);
    ASSERT_EQ(run(*rt, prelude_for(package_isolate())), "ready");
    const std::string got = thrown(*rt, c.code);
    if (c.thrown.ends_with(": ")) {
      EXPECT_TRUE(got.starts_with(c.thrown)) << got;
    } else {
      EXPECT_EQ(got, c.thrown);
    }
  }
  // Nothing of the refused calls reached the store or the function table.
  EXPECT_EQ(session.store->journal_size(), 0u);
  EXPECT_TRUE(flush().deliveries.empty());
}

TEST_F(StoreOpsTest, ReadsSeeTheReadersOwnWritesAndTheTaggedAndKeyForms) {
  auto main = ready();
  auto other = ready(package_isolate());
  ASSERT_TRUE(main && other);
  const std::pair<const char*, const char*> before[] = {
      {"G('a')", "null"}, {"T('')", "null"}, {"K('a')", "null"}, {"PG('')", "null"}, {"PT('')", "null"},
  };
  for (const auto& [code, want] : before) EXPECT_EQ(run(*main, std::string("String(") + code + ")"), want) << code;

  ASSERT_EQ(run(*main, "S('stats', {hp: 20, MP: 5}); S('list', []); S('name', 'Bo'); S('gone', null); S('n', 7);"
                       "'ok'"),
            "ok");
  const std::pair<const char*, const char*> own[] = {
      {"G('stats')", R"({"hp":20,"MP":5})"},
      {"G('STATS.Hp')", "20"},  // keys match without regard to case
      {"T('stats')", "o"},
      {"T('list')", "a[]"},
      {"T('name')", "v\"Bo\""},
      {"T('gone')", "vnull"},
      {"G('gone')", "null"},
      {"String(G('missing'))", "null"},
      {"K('stats')", R"(["hp","MP"])"},
      {"String(K('n'))", "null"},
      {"String(K('list'))", "null"},
      // Previous reads before the first flush: nothing retained yet.
      {"String(PG('stats'))", "null"},
  };
  for (const auto& [code, want] : own) EXPECT_EQ(run(*main, code), want) << code;
  // Another isolate sees nothing of an unflushed write.
  EXPECT_EQ(run(*other, "String(ops.op_korvel_store_get(userRoot, 'stats'))"), "null");
  flush();
  EXPECT_EQ(run(*other, "ops.op_korvel_store_get(userRoot, 'stats.hp')"), "20");

  // Pending additions: a key Mp under committed hp and MP lists nothing new;
  // a new key is appended; replacing the object by a number answers "v".
  ASSERT_EQ(run(*main, "S('stats.Mp', 6); S('stats.sp', 1); 'ok'"), "ok");
  EXPECT_EQ(run(*main, "K('stats')"), R"(["hp","MP","sp"])");
  EXPECT_EQ(run(*main, "PG('stats')"), R"({"hp":20,"MP":5})");  // the base of the open batch
  ASSERT_EQ(run(*main, "S('stats', 3); 'ok'"), "ok");
  EXPECT_EQ(run(*main, "T('stats') + ' ' + String(K('stats'))"), "v3 null");
  flush();
  // A later turn: the generation the last flush retained.
  EXPECT_EQ(run(*main, "PG('stats') + ' ' + PT('stats') + ' ' + PK('')"),
            R"({"hp":20,"MP":5} o ["stats","list","name","gone","n"])");

  // The empty subpath writes the root itself.
  ASSERT_EQ(run(*main, "const r = ops.op_korvel_interop_resolve_producer_root(user, 'stats');"
                       "ops.op_korvel_store_set(r, '', '5'); ops.op_korvel_store_get(r, '')"),
            "5");
}

TEST_F(StoreOpsTest, WritesAreObservedAndCollisionsAndBudgetsReported) {
  session.store = std::make_shared<store::SessionStore>(4, 1'000'000);
  auto rt = ready();
  ASSERT_TRUE(rt);
  test::LogCapture log;
  // Case-fold-equal keys: the later one wins, with one notice.
  // The first spelling stays, with the later value.
  ASSERT_EQ(run(*rt, "S('x', {HP: 1, hp: 2}); G('x')"), R"({"HP":2})");
  ASSERT_EQ(take_actions(), std::vector<std::string>{"Echo"});
  EXPECT_EQ(*taken[0].get_if<A::Echo>()->text,
            "[interop] user: a published object contained two case-fold-equal spellings of one key (keys are "
            "case-insensitive); the later value won");
  const std::string budget =
      "korvel: session store budget exceeded for user: the write would put its subtree at 7 entries / 47 bytes "
      "(limit 4 entries / 1000000 bytes); the write was rejected";
  EXPECT_EQ(thrown(*rt, "S('y', {a: 1, b: 2, c: 3})"), "Error: " + budget);
  EXPECT_NE(log.text().find(budget), std::string::npos) << log.text();
  EXPECT_EQ(run(*rt, "String(G('y'))"), "null");
  // Observed keys reach the catalogue, the refused write's too.
  EXPECT_NE(session.catalogue->find("user", store::InteropKind::State, "y"), nullptr);
  EXPECT_NE(session.catalogue->find("user", store::InteropKind::State, "x"), nullptr);
}

TEST_F(StoreOpsTest, AWriteFromACopyThatIsNotItsHomeIsIgnoredWithOneNotice) {
  auto homes = std::make_shared<store::Homes>();
  (*homes)[{"alice", "tracker"}] = store::HomeIsolate::Package;
  session.homes = homes;
  const std::string seat = "'{\"kind\":\"package\",\"owner\":\"Alice\",\"name\":\"Tracker\",\"version\":\"1.2.0\"}'";
  auto copy = make(IsolateId::main());      // a code-imported copy in the main isolate
  auto home = make(package_isolate());      // the installed instance
  ASSERT_TRUE(copy && home);
  test::LogCapture log;
  const std::string write = "const c = ops.op_korvel_interop_resolve_creator(" + seat +
                            "); ops.op_korvel_store_set(c, 'hp', '1'); ops.op_korvel_store_set(c, 'hp', '2'); "
                            "String(ops.op_korvel_store_get(c, 'hp'))";
  EXPECT_EQ(run(*copy, write), "null");
  EXPECT_EQ(session.store->journal_size(), 0u);
  ASSERT_EQ(take_actions(), std::vector<std::string>{"Echo"});
  EXPECT_EQ(*taken[0].get_if<A::Echo>()->text,
            "[interop] korvel://alice/tracker: state write ignored — this copy of the package is not its installed "
            "(home) instance, so it can read shared state but not publish. If you code-imported it, import types "
            "only or consume its published state instead.");
  std::size_t warnings = 0;
  const std::string warning = "korvel: interop state write by korvel://alice/tracker ignored in Main: not its home instance";
  for (auto at = log.text().find(warning); at != std::string::npos; at = log.text().find(warning, at + 1)) ++warnings;
  EXPECT_EQ(warnings, 2u);
  // The home instance writes.
  EXPECT_EQ(run(*home, write), "2");
  EXPECT_TRUE(take_actions().empty());
}

TEST_F(StoreOpsTest, WatchesAndBindingsRegisterForTheFlush) {
  auto main = ready();
  auto other = ready(package_isolate());
  ASSERT_TRUE(main && other);
  EXPECT_EQ(run(*main, "[ops.op_korvel_store_watch(' GMCP ', 'stats.hp', () => {}, false),"
                       " ops.op_korvel_store_watch('user', 'stats', () => {}, true),"
                       " ops.op_korvel_store_watch('Owner/Pkg', '', () => {}, 1)].join()"),
            "0,1,2");
  EXPECT_EQ(run(*other, "ops.op_korvel_store_watch('user', 'stats', () => {}, false)"), "3");
  // Another isolate's token, an unknown one and a second unwatch are silent.
  EXPECT_EQ(thrown(*other, "ops.op_korvel_store_unwatch(1); ops.op_korvel_store_unwatch(99)"), "no error");
  EXPECT_EQ(thrown(*main, "ops.op_korvel_store_unwatch(0); ops.op_korvel_store_unwatch(0)"), "no error");

  // One binding per case-folded path, from any isolate; its cell starts
  // null and holds the value after the flush of a write to it.
  EXPECT_EQ(run(*main, "[ops.op_korvel_store_bind('user', 'stats.hp'), ops.op_korvel_store_bind('user', 'STATS.HP'),"
                       " ops.op_korvel_store_bind('gmcp', 'stats.hp')].join()"),
            "0,0,1");
  EXPECT_EQ(run(*other, "ops.op_korvel_store_bind('User', 'Stats.hp')"), "0");
  auto cell = session.store->shared_bindings()->find(0);
  ASSERT_TRUE(cell);
  EXPECT_TRUE(cell->load()->is_null());

  // Script-side depth: the write records the depth of the delivery running.
  main->op_state().put(InteropDepth{7});
  ASSERT_EQ(run(*main, "S('stats.hp', 15); S('stats.hp', 12); S('stats.mp', 100); 'ok'"), "ok");
  const auto out = flush();
  EXPECT_TRUE(out.wake_bindings);
  EXPECT_EQ(cell->load()->to_json(), "12");
  // The per-write watcher (1) gets each write in order, the other isolate's
  // per-batch watcher (3) one delivery with the committed value.
  ASSERT_EQ(out.deliveries.size(), 4u);
  const char* paths[] = {"stats.hp", "stats.hp", "stats.mp"};
  const char* snapshots[] = {"15", "12", "100"};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& d = out.deliveries[i];
    EXPECT_EQ(d.isolate, IsolateId::main());
    EXPECT_EQ(d.depth, 8u);
    ASSERT_EQ(d.matches->size(), 2u);
    EXPECT_EQ((*d.matches)[0].text.view(), paths[i]);
    EXPECT_EQ((*d.matches)[1].text.view(), snapshots[i]);
  }
  EXPECT_EQ(out.deliveries[3].isolate, package_isolate());
  EXPECT_EQ(out.deliveries[3].function, 0u);
  EXPECT_EQ((*out.deliveries[3].matches)[0].text.view(), R"({"hp":12,"mp":100})");
}


TEST_F(StoreOpsTest, TheStoreHookCrossesValuesAsJsonText) {
  auto rt = ready();
  ASSERT_TRUE(rt);
  const std::pair<const char*, const char*> cases[] = {
      {"__korvel_store.set(null, 'a', undefined); __korvel_store.get('user', 'a')", "null"},
      {"String(__korvel_store.get('user', 'nothing'))", "undefined"},
      {"__korvel_store.set({kind: 'user'}, 'b', {x: undefined, n: NaN, k: [1]}); JSON.stringify(__korvel_store.get('USER', 'b'))",
       R"({"n":null,"k":[1]})"},
      {"__korvel_store.getTagged('user', 'b')", "o"},
      {"__korvel_store.keys('user', 'b').join()", "n,k"},
      {"__korvel_store.getTaggedAt(user, 'b.k')", "a[1]"},
      {"(() => { try { __korvel_store.set(null, 'c', () => 1) } catch (e) { return e.message.split(':').slice(0, 2).join(':') } })()",
       "korvel: store value must be JSON"},
      {"String(__korvel_store.previousGetAt(prev, 'a'))", "undefined"},
      {"typeof __korvel_store.bind('gmcp', 'Char.Vitals.hp')", "number"},
  };
  for (const auto& [code, want] : cases) EXPECT_EQ(run(*rt, code), want) << code;
  // Consumer roots resolve once per producer text.
  EXPECT_EQ(run(*rt, "__korvel_store.get('gmcp', ''); __korvel_store.get('gmcp', 'x');"
                     "ops.op_korvel_interop_resolve_consumer_root('gmcp', '') === gmcpRoot"),
            "true");
}

TEST_F(StoreOpsTest, LiveStateViewsReadOneHopAndRefuseWhatTheirSeatMayNotDo) {
  auto rt = ready();
  ASSERT_TRUE(rt);
  ASSERT_EQ(run(*rt, "const api = __korvel_create_api({kind: 'user'});"
                     "globalThis.vitals = api.createState('vitals');"
                     "vitals.set({hp: 20, stats: {str: 5}, list: [1, {a: 2}]}); 'ok'"),
            "ok");
  flush();
  ASSERT_EQ(run(*rt, "globalThis.mine = __korvel_interop_consumer('USER').state('vitals'); 'ok'"), "ok");
  const std::pair<const char*, const char*> cases[] = {
      {"vitals.value.hp", "20"},
      {"mine.value.stats.str", "5"},
      {"mine.value.stats === mine.value.stats", "false"},
      {"Object.isFrozen(mine.value.list) && Object.isFrozen(mine.value.list[1])", "true"},
      {"String(mine.value.then) + ' ' + ('then' in mine.value)", "undefined false"},
      {"Object.keys(mine.value).join()", "hp,stats,list"},
      {"JSON.stringify(mine.value)", R"({"hp":20,"stats":{"str":5},"list":[1,{"a":2}]})"},
      {"(() => { try { mine.value.hp = 1 } catch (e) { return e.constructor.name + ': ' + e.message } })()",
       "TypeError: korvel: this state view is read-only -- publishing is the producer's seat (consumers read, "
       "watch, and bind)"},
      {"(() => { try { Object.freeze(vitals.value) } catch (e) { return e.message } })()",
       "korvel: a live state view cannot be redefined or frozen -- write with assignment or set(), and copy the "
       "data (spread or JSON) when you need a value of your own"},
      // Nothing retained before the producer's second flush.
      {"String(vitals.previousValue)", "undefined"},
      // A key holding both quote kinds cannot be spelled in a store path.
      {"(() => { try { return mine.value[`a'b\"c`] } catch (e) { return e.constructor.name } })()", "TypeError"},
      // Keys holding one quote kind, or a backslash, address themselves.
      {"vitals.value[\"it's\"] = 1; vitals.value['a\\\\b'] = 2; vitals.value[\"it's\"] + vitals.value['a\\\\b']", "3"},
      // Deleting folds the key and writes the parent once.
      {"delete vitals.value.HP; String(vitals.value.hp)", "undefined"},
  };
  for (const auto& [code, want] : cases) EXPECT_EQ(run(*rt, code), want) << code;
  // With writes open, the previous view is the committed tree: read-only.
  EXPECT_EQ(run(*rt, "vitals.set('stats.str', 7); vitals.previousValue.stats.str + ' ' + vitals.value.stats.str"),
            "5 7");
  EXPECT_EQ(run(*rt, "(() => { try { vitals.previousValue.stats.str = 1 } catch (e) { return e.message.slice(0, 37) } })()"),
            "korvel: previousValue is read-only --");
  // A second handle of one name: both work, with one echo.
  take_actions();
  EXPECT_EQ(run(*rt, "api.createState('Vitals').value.stats.str"), "7");
  ASSERT_EQ(take_actions(), std::vector<std::string>{"Echo"});
  EXPECT_EQ(*taken[0].get_if<A::Echo>()->text,
            "korvel: duplicate interop state handle name \"Vitals\" in user -- the name string is the handle's "
            "identity, so both handles address the same state");
  EXPECT_NE(session.catalogue->find("user", store::InteropKind::State, "vitals"), nullptr);
}

// Views keep a path's read until the store changes. Each step changes the
// store one way (or not at all) and then reads the same paths again: the
// read gives exactly what the store then shows this isolate.
TEST_F(StoreOpsTest, LiveStateViewsReadAgainAfterEveryChangeOfTheStore) {
  auto rt = ready();
  ASSERT_TRUE(rt);
  ASSERT_EQ(run(*rt, "const api = __korvel_create_api({kind: 'user'});"
                     "globalThis.mine = api.createState('Char');"
                     "mine.set({Vitals: {hp: 1}}); 'ok'"),
            "ok");
  flush();
  // The user's Char and GMCP's Char read the same path text under two roots.
  ASSERT_EQ(run(*rt, "globalThis.gmcp = __korvel_interop_consumer('gmcp').state('');"
                     "globalThis.read = () => [mine.value.Vitals.hp, mine.value.Vitals.mp, gmcp.value?.Char?.Vitals?.hp]"
                     ".map(String).join(); read()"),
            "1,undefined,undefined");
  const auto gmcp_write = [&](int hp, const IsolateId& writer) {
    ASSERT_TRUE(session.store->set(store::ProducerKey::gmcp(), {"Char", "Vitals"}, Json{{"hp", hp}}, writer, 0));
  };
  const IsolateId other = package_isolate();
  struct Step {
    const char* change;
    std::function<void()> act;
    const char* code;
    const char* want;
  };
  const Step steps[] = {
      {"the isolate's own write, seen in the same run", nullptr, "mine.set('Vitals.hp', 2); read()",
       "2,undefined,undefined"},
      {"nothing: the run reads what it read", nullptr, "read() + ' ' + read()",
       "2,undefined,undefined 2,undefined,undefined"},
      {"another isolate's pending write", [&] { gmcp_write(30, other); }, "read()", "2,undefined,undefined"},
      {"its flush", [&] { flush(); }, "read()", "2,undefined,30"},
      {"a path read as missing, then written", [&] {
         ASSERT_TRUE(session.store->set(store::ProducerKey::user(), {"Char", "Vitals", "mp"}, Json(7), IsolateId::main(), 0));
       }, "read()", "2,7,30"},
      {"a second write and flush", [&] {
         gmcp_write(31, other);
         flush();
       }, "read()", "2,7,31"},
      {"a reload's reset drops what was pending", [&] {
         ASSERT_TRUE(session.store->set(store::ProducerKey::user(), {"Char", "Vitals", "hp"}, Json(9), IsolateId::main(), 0));
         EXPECT_EQ(run(*rt, "read()"), "9,7,31");
         session.store->reset_for_reload();
       }, "read()", "2,7,31"},
  };
  for (const auto& step : steps) {
    if (step.act) step.act();
    EXPECT_EQ(run(*rt, step.code), step.want) << step.change;
  }
}

// A view's leaf is the value JSON.parse gives its stored text, whichever way
// the view reaches it; keys of one spelling under different views stay apart.
TEST_F(StoreOpsTest, LiveStateViewLeavesAreTheirJsonValues) {
  auto rt = ready();
  ASSERT_TRUE(rt);
  const char* leaves[] = {
      R"("412")",      R"("")",           R"("a\"b")",  R"("back\\slash")", R"("line\nbreak")",
      R"("\u00e9t\u00e9")", R"("été ☃")", R"("tab\there")", "0",       "-1.5",
      "1e300",         "12345678901234567890", "true", "false",         "null",
      R"([1,"x",{"a":null}])", R"({"deep":{"s":"v"}})",
  };
  std::string fill = "const api = __korvel_create_api({kind: 'user'}); globalThis.leafState = api.createState('leaves');"
                     "globalThis.leafTexts = [];";
  for (const char* leaf : leaves) {
    fill += fmt::format("leafTexts.push({}); leafState.set('k' + (leafTexts.length - 1), JSON.parse(leafTexts.at(-1)));",
                        dump_json(Json(leaf)));
  }
  ASSERT_EQ(run(*rt, fill + "'ok'"), "ok");
  flush();
  // Read twice through fresh and held views, and through a view of another
  // path that has keys of the same spelling.
  EXPECT_EQ(run(*rt, R"(
    const view = __korvel_interop_consumer('user').state('leaves');
    const held = view.value;
    const bad = [];
    for (let round = 0; round < 2; round++) {
      leafTexts.forEach((text, i) => {
        const want = JSON.stringify(JSON.parse(text));
        for (const got of [view.value['k' + i], held['k' + i]]) {
          const same = typeof got === typeof JSON.parse(text) && JSON.stringify(got) === want;
          if (!same) bad.push(i + ': ' + String(got));
        }
      });
    }
    const deep = held.k16.deep;
    if (deep.s !== 'v' || held.k16.deep.k0 !== undefined || deep.k0 !== undefined) bad.push('deep');
    bad.join('; ') || 'same')"),
            "same");
}

}  // namespace
}  // namespace korvel::ops::testing
