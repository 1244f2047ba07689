// The script side of interop handles in real V8, a user isolate and a
// package isolate over one session: producer handles (createEvent,
// createProcedure, createDerived), the consumers of other producers, their
// guards, and the deliveries the host queues, run here as the engine runs
// them: the isolate's registered function, called at the delivery's depth
// with one object holding each capture under its name.

#include <fmt/format.h>

#include "core/store/runtime_catalogue.h"
#include "core/store/session_store.h"
#include "korvel_ops_fixture.h"
#include "script/js_runtime/extension.h"
#include "support/log_capture.h"

namespace korvel::ops::testing {
namespace {

using A = session::RuntimeAction;
namespace js = script::js_runtime;

class InteropHandlesTest : public KorvelOpsTest {
 protected:
  void SetUp() override {
    KorvelOpsTest::SetUp();
    auto homes = std::make_shared<store::Homes>();
    (*homes)[{"alice", "tracker"}] = store::HomeIsolate::Package;
    session.homes = homes;
    main_ = make(IsolateId::main());
    pkg_ = make(package_isolate());
    // A fatal assertion leaves SetUp at once, so the dereferences below never meet a null runtime.
    ASSERT_TRUE(main_ && pkg_);
    ASSERT_EQ(run(*main_, "globalThis.api = __korvel_create_api({kind: 'user'}); 'ok'"), "ok");
    ASSERT_EQ(run(*pkg_, "globalThis.api = __korvel_create_api({kind: 'package', owner: 'alice', name: 'tracker', "
                         "version: '1.2.0'}); 'ok'"),
              "ok");
  }

  js::ScriptRuntime& main() { return *main_; }
  js::ScriptRuntime& pkg() { return *pkg_; }

  // Runs every queued call, and what those queue, until none is left; the
  // actions that are not calls are kept. Gives the number of calls run.
  int deliver() {
    // The queue is read again on each turn because a call may push new actions onto it while
    // running. The action is moved out and popped first, so `call` points into the local copy and
    // stays valid whatever happens to the queue.
    int calls = 0;
    while (!session.own_actions->empty()) {
      A action = std::move(session.own_actions->front());
      session.own_actions->pop_front();
      auto* call = action.get_if<A::CallJsFunction>();
      if (call == nullptr) {
        kept.push_back(std::move(action));
        continue;
      }
      ++calls;
      // The call runs in the isolate that registered the function, as its id means nothing in the
      // other. Failed calls are counted as well, so the result tells deliveries made, not
      // successes.
      run_call(call->isolate.is_main() ? main() : pkg(), call->function, *call->captures, call->depth);
    }
    return calls;
  }
  // The store's flush, its watch deliveries run like the rest.
  int flush_and_deliver() {
    // Watch deliveries come back from the flush itself and not through the action queue, so they
    // are run directly. `deliver()` follows, to pick up what those watchers queued, and the result
    // is the sum of both.
    auto out = session.store->flush();
    for (auto& d : out.deliveries) {
      run_call(d.isolate.is_main() ? main() : pkg(), d.function, *d.matches, d.depth);
    }
    return static_cast<int>(out.deliveries.size()) + deliver();
  }

  std::vector<std::string> echoes() {
    std::vector<std::string> out;
    for (const auto& a : kept) {
      if (const auto* echo = a.get_if<A::Echo>()) out.emplace_back(*echo->text);
    }
    // All kept actions are dropped, including those that are not echoes, so a second use reports
    // just what was kept afterwards.
    kept.clear();
    return out;
  }

  std::vector<A> kept;
  std::string last_error;

 private:
  void run_call(js::ScriptRuntime& rt, std::uint64_t function, const session::CaptureList& captures,
                std::uint32_t depth) {
    // The depth must be in place before the function runs, so that emits made inside it are queued
    // one level deeper than this delivery.
    rt.op_state().put(InteropDepth{depth});
    auto& state = *rt.op_state().try_get<KorvelOpState>();
    // The scope has to be open before the first V8 local handle is made, and it covers the call
    // and the reading of its result. `function` is used as an index without a check, so it must be
    // an id this runtime registered.
    js::ScriptRuntime::Scope scope(rt);
    v8::Isolate* isolate = scope.isolate();
    auto fn = (*state.function_handles)[function].Get(isolate);
    v8::Local<v8::Object> arg = v8::Object::New(isolate);
    // Each capture is set under its position and, if it has a name, under that name too, both
    // holding the same string. The length is passed explicitly because a view need not end in a
    // null character.
    for (std::size_t i = 0; i < captures.size(); ++i) {
      auto text = v8::String::NewFromUtf8(isolate, captures[i].text.view().data(), v8::NewStringType::kNormal,
                                          static_cast<int>(captures[i].text.size()))
                      .ToLocalChecked();
      arg->Set(scope.context(), static_cast<std::uint32_t>(i), text).Check();
      if (captures[i].name) {
        arg->Set(scope.context(), v8::String::NewFromUtf8(isolate, captures[i].name->c_str()).ToLocalChecked(), text)
            .Check();
      }
    }
    v8::Local<v8::Value> args[] = {arg};
    auto result = rt.call(scope, fn, v8::Undefined(isolate), args);
    // Only the latest failure is kept, and a later success does not clear it. A throw from the
    // function ends here as an error; a rejected promise does not, because the call itself
    // returned normally.
    if (!result) last_error = result.error().full();
    // There is no early return above, so the depth goes back to 0 after a failed call too, and the
    // scripts a test runs next start at the top level.
    rt.op_state().put(InteropDepth{0});
  }

  std::unique_ptr<js::ScriptRuntime> main_;
  std::unique_ptr<js::ScriptRuntime> pkg_;
};

TEST_F(InteropHandlesTest, AnEventReachesItsConsumersInEveryIsolateFrozenAndOnceMeansOnce) {
  ASSERT_EQ(run(pkg(), "globalThis.heard = []; const hp = __korvel_interop_consumer('USER').event('HpLow');"
                       "globalThis.sub = hp.on((p) => heard.push(JSON.stringify(p) + ':' + Object.isFrozen(p)));"
                       "hp.once((p) => heard.push('once ' + p.hp));"
                       "hp.once().then((p) => heard.push('promised ' + p.hp)); 'ok'"),
            "ok");
  // All three emits are queued before any delivery runs. Both once() subscriptions are still
  // present at that point, so three emits times three subscribers give the nine calls below.
  ASSERT_EQ(run(main(), "globalThis.low = api.createEvent('hpLow');"
                        "low.emit({hp: 3}); low.emit({hp: 2}); low.emit(); 'ok'"),
            "ok");
  // Three emits to three subscribers; the two once() subscribers ignore all
  // but the first.
  EXPECT_EQ(deliver(), 9);
  EXPECT_EQ(run(pkg(), "heard.join(' | ')"),
            "{\"hp\":3}:true | once 3 | promised 3 | {\"hp\":2}:true | null:true");
  // off() stops it; a second off() does nothing.
  ASSERT_EQ(run(pkg(), "sub.off(); sub.off(); 'ok'"), "ok");
  ASSERT_EQ(run(main(), "low.emit({hp: 1}); 'ok'"), "ok");
  // Zero calls mean that not just `sub` is gone: both once() subscriptions were removed as well
  // when they first fired.
  EXPECT_EQ(deliver(), 0);

  // events.lookup folds both names: a platform event by its namespace.
  ASSERT_EQ(run(main(), "api.events.lookup('SYS', 'Receive').on(() => {}); 'ok'"), "ok");
  EXPECT_TRUE(session.event_subscribers->contains("sys:receive"));

  // The last row passes undefined to once() and is refused, while once() with no argument returned
  // a promise above. The number of arguments decides, not the value, so a misspelt callback
  // variable does not quietly become a promise.
  const std::pair<const char*, const char*> guards[] = {
      {"api.createEvent()",
       "TypeError: createEvent() could not infer a handle name here -- a top-level `export const myHandle = "
       "createEvent(...)` names itself after the const; anywhere else, pass the name explicitly: "
       "createEvent(\"myHandle\", ...)"},
      {"__korvel_interop_consumer('user').event('ping').on('ping', () => {})",
       "TypeError: on() expects a callback function (got string); this is already the \"ping\" event, so pass only "
       "the callback"},
      {"__korvel_interop_consumer('user').event('ping').once(undefined)",
       "TypeError: once() expects a callback function (got undefined); this is already the \"ping\" event, so pass "
       "only the callback"},
  };
  for (const auto& [code, want] : guards) EXPECT_EQ(thrown(main(), code), want) << code;
}

TEST_F(InteropHandlesTest, AProcedureGetsItsArgumentsAndSenderAndItsRejectionsAreLogged) {
  ASSERT_EQ(run(pkg(), "globalThis.got = [];"
                       "api.createProcedure('heal', (args, sender) => { got.push(JSON.stringify(args) + ' from ' + sender); });"
                       "api.createProcedure('fail', async () => { throw new Error('no mana'); });"
                       "api.createProcedure('boom', () => { throw new Error('sync boom'); }); 'ok'"),
            "ok");
  // The producer is spelt in capitals in one consumer and the procedure in another case, and both
  // must reach `heal`. A post without an argument arrives as null, not undefined.
  ASSERT_EQ(run(main(), "const p = __korvel_interop_consumer('korvel://Alice/Tracker');"
                        "p.procedure('HEAL').post({amount: 5}); p.procedure('heal').post(); 'ok'"),
            "ok");
  ASSERT_EQ(run(pkg(), "__korvel_interop_consumer('korvel://alice/tracker').procedure('heal').post([1]); 'ok'"), "ok");
  EXPECT_EQ(deliver(), 3);
  EXPECT_EQ(run(pkg(), "got.join(' | ')"),
            "{\"amount\":5} from user | null from user | [1] from korvel://alice/tracker");

  test::LogCapture log;
  ASSERT_EQ(run(main(), "const q = __korvel_interop_consumer('korvel://alice/tracker');"
                        "q.procedure('fail').post(1); q.procedure('boom').post(1); 'ok'"),
            "ok");
  EXPECT_EQ(deliver(), 2);
  // The two failures take different paths. `boom` throws inside the call and is caught in
  // `last_error`; `fail` returns a rejected promise, whose report reaches the log through later
  // promise work, so the runtime is drained before the log is read.
  ASSERT_TRUE(drain(pkg()));
  EXPECT_NE(log.text().find("korvel: procedure \"fail\" implementation rejected:"), std::string::npos) << log.text();
  EXPECT_NE(last_error.find("sync boom"), std::string::npos) << last_error;

  // A lone function argument is reported as a missing name, and a lone name as a missing
  // implementation, so the message fits what the caller left out.
  const std::pair<const char*, const char*> guards[] = {
      {"api.createProcedure(() => {})",
       "TypeError: createProcedure() could not infer a handle name here -- a top-level `export const myHandle = "
       "createProcedure(...)` names itself after the const; anywhere else, pass the name explicitly: "
       "createProcedure(\"myHandle\", ...)"},
      {"api.createProcedure('x')",
       "TypeError: createProcedure() expects the implementation function: createProcedure((args, sender) => { ... })"},
      {"Object.isFrozen(api.createProcedure('y', () => {})) && Object.keys(api.createProcedure('z', () => {})).length",
       "no error"},
  };
  for (const auto& [code, want] : guards) EXPECT_EQ(thrown(main(), code), want) << code;
}

TEST_F(InteropHandlesTest, ADerivedStateRecomputesFromItsSourceAndStopsWithOff) {
  ASSERT_EQ(run(pkg(), "globalThis.vitals = api.createState('vitals'); vitals.set({hp: 5}); 'ok'"), "ok");
  // The package's write has to be flushed before main creates the derived state below, which reads
  // the source as it is created: `computed` goes to 1 there without any watch delivery.
  flush_and_deliver();
  ASSERT_EQ(run(main(), "globalThis.computed = 0;"
                        "globalThis.low = api.createDerived('low', __korvel_interop_consumer('korvel://alice/tracker')"
                        ".state('vitals'), (v) => { computed++; return v.hp < 10 ? {low: true, hp: v.hp} : undefined; });"
                        "JSON.stringify(low.value)"),
            R"({"low":true,"hp":5})");
  // The path write changes hp alone. Its watch delivery runs the compute a second time, 7 is below
  // 10, and the derived value follows.
  ASSERT_EQ(run(pkg(), "vitals.set('hp', 7); 'ok'"), "ok");
  flush_and_deliver();
  EXPECT_EQ(run(main(), "JSON.stringify(low.value) + ' ' + computed"), R"({"low":true,"hp":7} 2)");
  // A compute that gives undefined publishes nothing; the last value stays.
  ASSERT_EQ(run(pkg(), "vitals.set('hp', 50); 'ok'"), "ok");
  flush_and_deliver();
  EXPECT_EQ(run(main(), "JSON.stringify(low.value) + ' ' + computed"), R"({"low":true,"hp":7} 3)");
  // Consumers of the user see the derived state; off() stops recomputing.
  EXPECT_EQ(run(pkg(), "__korvel_interop_consumer('user').state('low').value.hp"), "7");
  ASSERT_EQ(run(main(), "low.off(); 'ok'"), "ok");
  // An hp of 1 is below 10, so a derived state still watching would recompute and take `computed`
  // to 4. It has to stay at 3.
  ASSERT_EQ(run(pkg(), "vitals.set('hp', 1); 'ok'"), "ok");
  flush_and_deliver();
  EXPECT_EQ(run(main(), "String(computed)"), "3");

  // An object with a `watch` method is enough to pass as a source, so the first row fails on the
  // compute function alone. The second has a compute function but no `watch`.
  const std::pair<const char*, const char*> guards[] = {
      {"api.createDerived('d', {watch() {}})", "TypeError: createDerived() expects a compute function"},
      {"api.createDerived('d', {}, () => 1)",
       "TypeError: createDerived() expects a state consumer handle (something with .watch) as its source"},
  };
  for (const auto& [code, want] : guards) EXPECT_EQ(thrown(main(), code), want) << code;
}

TEST_F(InteropHandlesTest, HandleNamesWithQuotesOrBackslashesAddressThemselves) {
  // The script text is unescaped twice, by C++ and then by JavaScript: four backslashes here
  // become two in the script and one in the handle's name.
  ASSERT_EQ(run(pkg(), "api.createState(\"it's\").set(1); api.createState('back\\\\slash').set(2);"
                       "api.createState('\"quoted\"').set(3); 'ok'"),
            "ok");
  flush_and_deliver();
  // The empty path addresses the producer's whole state, so its keys show the names as they are
  // stored, with quotes and backslash intact.
  EXPECT_EQ(run(main(), "const c = __korvel_interop_consumer('korvel://alice/tracker');"
                        "[c.state(\"it's\").value, c.state('back\\\\slash').value, c.state('\"quoted\"').value,"
                        " Object.keys(c.state('').value).join('|')].join(' ')"),
            "1 2 3 it's|back\\slash|\"quoted\"");
  // A name with one kind of quote works, as above; it is the mix of ' and " that is refused, and
  // already when the handle is created.
  EXPECT_EQ(thrown(pkg(), "api.createState(`a'b\"c`)"),
            "TypeError: korvel: the store key \"a'b\\\"c\" holds both quote characters, which no store path can "
            "address");
  // Two handles of one producer and kind under one name are told once.
  kept.clear();
  // Ping and ping fold to one event and cause the single notice. The state handle of the same name
  // is of another kind and adds none.
  ASSERT_EQ(run(pkg(), "api.createEvent('Ping'); api.createEvent('ping'); api.createState('ping'); 'ok'"), "ok");
  // The notice is an Echo action, which `deliver()` moves to `kept`; without this step `echoes()`
  // would find nothing.
  deliver();
  EXPECT_EQ(echoes(), std::vector<std::string>{
                          "korvel: duplicate interop event handle name \"ping\" in korvel://alice/tracker -- the name "
                          "string is the handle's identity, so both handles address the same event"});
}

}  // namespace
}  // namespace korvel::ops::testing
