// Timers, microtasks, uncaught errors and the watchdog, as a session drives
// them: evaluate, then poll the loop until it is idle.

#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

#include "script/js_runtime/fixture_module_host.h"
#include "script/js_runtime/runtime_test_support.h"

namespace korvel::script::js_runtime {
namespace {

using namespace std::chrono_literals;
using EventLoopTest = testing::RuntimeTest;

// Two timers share delay 0 and run in the order they were set. The microtask queued by the first
// runs before the second starts, so the promise callback lands between them. The interval logs i1,
// i2 and i3 at about 5, 10 and 15 ms, well ahead of the 300 ms timer that was set first.
TEST_F(EventLoopTest, TimersRunInDeadlineOrderWithMicrotasksBetween) {
  auto rt = make_runtime();
  EXPECT_EQ(eval(*rt, R"(
globalThis.log = [];
setTimeout(() => log.push('t300'), 300);
setTimeout((a, b) => { log.push('t0:' + a + b); Promise.resolve().then(() => log.push('micro-after-t0')); }, 0, 'x', 'y');
setTimeout(() => log.push('t0-second'), 0);
const cancelled = setTimeout(() => log.push('cancelled'), 5);
clearTimeout(cancelled);
let n = 0;
const every = setInterval(() => { log.push('i' + (++n)); if (n === 3) clearInterval(every); }, 5);
queueMicrotask(() => log.push('micro'));
'set')"),
            "set");
  // The call's microtask checkpoint ran the queued microtask already.
  EXPECT_EQ(eval(*rt, "log.join(',')"), "micro");
  // The drain can reach idle because the interval clears itself on its third tick; a live interval
  // would leave a timer pending for good.
  auto state = drain(*rt);
  ASSERT_TRUE(state) << format_script_error(state.error());
  EXPECT_EQ(*state, LoopState::Idle);
  EXPECT_EQ(eval(*rt, "log.join(',')"), "micro,t0:xy,micro-after-t0,t0-second,i1,i2,i3,t300");
  // No deadline remains: the one-shot timers have fired, and the cancelled timer and the interval
  // were cleared.
  EXPECT_FALSE(rt->next_timer_deadline());
}

TEST_F(EventLoopTest, UncaughtErrorsAreReportedAndTheLoopGoesOn) {
  auto rt = make_runtime();
  eval(*rt, R"(
globalThis.after = false;
setTimeout(() => { throw new TypeError('bad timer'); }, 0);
setTimeout(() => { after = true; }, 10);
'ok')");
  // An uncaught error ends this drain early, so the 10 ms timer is still pending and needs the
  // second drain below.
  auto first = drain(*rt);
  ASSERT_FALSE(first);
  EXPECT_EQ(format_script_error(first.error()), "eval.js \u2014 uncaught TypeError:\n  bad timer\n  at eval.js:3:26");
  auto rest = drain(*rt);
  ASSERT_TRUE(rest) << format_script_error(rest.error());
  EXPECT_EQ(eval(*rt, "String(after)"), "true");

  eval(*rt, "Promise.reject(new Error('nobody listened')); 'x'");
  auto rejected = rt->poll_event_loop();
  ASSERT_FALSE(rejected);
  EXPECT_EQ(format_script_error(rejected.error()),
            "eval.js \u2014 uncaught Error:\n  nobody listened\n  at eval.js:1:16");
  // The full text carries the promise wording, while the formatted text above carries the script
  // position instead.
  EXPECT_EQ(rejected.error().full(), "Uncaught (in promise) Error: nobody listened");

  // A rejection handled later in the same turn is no error.
  eval(*rt, "const p = Promise.reject(new Error('late')); setTimeout(() => {}, 0); p.catch(() => {}); 'x'");
  EXPECT_TRUE(drain(*rt));

  eval(*rt, "queueMicrotask(() => { throw new RangeError('in a microtask'); }); 'x'");
  // The microtask already threw at the end of the eval call, whose result is ignored here; the
  // error is kept and handed out by the next poll.
  auto micro = rt->poll_event_loop();
  ASSERT_FALSE(micro);
  EXPECT_EQ(format_script_error(micro.error()), "eval.js \u2014 uncaught RangeError:\n  in a microtask\n  at eval.js:1:30");
}

TEST_F(EventLoopTest, WatchdogEndsAnEndlessCallAndTheRuntimeGoesOn) {
  ScriptRuntimeOptions options;
  // The limit is short to keep the test quick; the 2 s bound below leaves slack for a slow machine
  // while still proving the loop was cut off.
  options.limits.call = 100ms;
  auto rt = make_runtime(std::move(options));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(eval(*rt, "while (true) {}"), "error: script call ran longer than 100 ms and was stopped");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(eval(*rt, "String(1 + 1)"), "2");

  // In a timer: the poll reports it, later timers still run.
  eval(*rt, "globalThis.done = false; setTimeout(() => { for (;;) {} }, 0); setTimeout(() => { done = true; }, 1); 'x'");
  auto stopped = drain(*rt);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(format_script_error(stopped.error()), "script call ran longer than 100 ms and was stopped");
  // By now the 1 ms timer is long overdue. It survived the stop of the timer before it and runs in
  // this second drain.
  ASSERT_TRUE(drain(*rt));
  EXPECT_EQ(eval(*rt, "String(done)"), "true");

  // Many short calls in a row are never cut short by an earlier deadline.
  for (int i = 0; i < 50; ++i) {
    // The sum of 0 to 999 is 999 * 1000 / 2 = 499500, so a call cut short would show as an error
    // text instead of this number.
    ASSERT_EQ(eval(*rt, "(() => { let s = 0; for (let k = 0; k < 1000; k++) s += k; return String(s); })()"), "499500");
  }
}

TEST_F(EventLoopTest, WatchdogEndsEndlessModuleEvaluation) {
  auto host = std::make_shared<testing::FixtureModuleHost>();
  host->add("file:///mods/ok.js", "globalThis.ok = 'yes';\n");
  host->add("file:///mods/spin.js", "while (true) {}\n");
  host->add("file:///mods/spin-later.js", "await new Promise((r) => setTimeout(r, 1));\nfor (;;) {}\n");
  for (const char* spinner : {"file:///mods/spin.js", "file:///mods/spin-later.js"}) {
    ScriptRuntimeOptions options;
    options.module_host = host;
    options.limits.loading = 200ms;
    // Shorter than the loading limit on purpose: the 200 ms in the expected message shows that
    // loading has its own limit, even when the module spins only after its await resumes from a
    // timer.
    options.limits.call = 50ms;
    auto rt = make_runtime(std::move(options));
    auto report = rt->load_modules({{"file:///mods/ok.js", spinner}, {}});
    ASSERT_FALSE(report) << spinner;
    EXPECT_EQ(report.error().full(),
              "failed to evaluate korvel module set: module loading ran longer than 200 ms and was stopped")
        << spinner;
    // The module listed before the spinner had already run, and its global stays readable after
    // the failed load.
    EXPECT_EQ(eval(*rt, "ok"), "yes");
  }
}

TEST_F(EventLoopTest, ShutdownTerminatesAtOnceFromAnotherThread) {
  ScriptRuntimeOptions options;
  // Far above the 5 s bound below, so the watchdog cannot be what ends the loop.
  options.limits.call = 60s;
  auto rt = make_runtime(std::move(options));
  auto handle = rt->termination_handle();
  std::thread shutdown([handle] {
    std::this_thread::sleep_for(50ms);
    handle->terminate();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(eval(*rt, "for (;;) {}"), "error: script runtime was shut down");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  shutdown.join();
  // Unlike a watchdog stop, termination is lasting: later calls fail too, even trivial ones.
  EXPECT_EQ(eval(*rt, "'again'"), "error: script runtime was shut down");
  // Callers tell the end from a script's failure by its kind.
  {
    ScriptRuntime::Scope scope(*rt);
    auto value = rt->evaluate(scope, "'again'", "file:///test/eval.js");
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().kind(), ErrorKind::Terminated);
  }
  auto polled = rt->poll_event_loop();
  ASSERT_FALSE(polled);
  EXPECT_EQ(polled.error().kind(), ErrorKind::Terminated);
  rt.reset();
  handle->terminate();  // the runtime is gone: nothing happens
}

TEST_F(EventLoopTest, ShutdownDuringTheModuleLoadFailsTheLoadWithTheEndAsItsCause) {
  auto host = std::make_shared<testing::FixtureModuleHost>();
  host->add("file:///mods/spin.js", "for (;;) {}\n");
  ScriptRuntimeOptions options;
  options.module_host = host;
  options.limits.loading = 60s;
  auto rt = make_runtime(std::move(options));
  auto handle = rt->termination_handle();
  std::thread shutdown([handle] {
    std::this_thread::sleep_for(50ms);
    handle->terminate();
  });
  auto report = rt->load_modules({{"file:///mods/spin.js"}, {}});
  // Joined before the assertions, since a fatal one returns from the test and destroying a
  // joinable std::thread ends the process.
  shutdown.join();
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().full(), "failed to evaluate korvel module set: script runtime was shut down");
  // The outer error has the general kind, so a caller looking for a shutdown has to check the
  // cause as well.
  EXPECT_EQ(report.error().kind(), ErrorKind::Other);
  ASSERT_NE(report.error().cause(), nullptr);
  EXPECT_EQ(report.error().cause()->kind(), ErrorKind::Terminated);
}

TEST_F(EventLoopTest, CompletionsFromOtherThreadsWakeTheLoop) {
  auto rt = make_runtime();
  std::atomic<int> wakes{0};
  rt->set_wake_handler([&] { ++wakes; });
  eval(*rt, "globalThis.got = 'none'; 'x'");
  std::thread worker([&] {
    // Posting hands over a callback that touches the isolate; it runs on the thread that polls,
    // not on the worker.
    rt->post_completion([](v8::Local<v8::Context> context) {
      auto* isolate = context->GetIsolate();
      context->Global()
          ->Set(context, v8::String::NewFromUtf8Literal(isolate, "got"),
                v8::String::NewFromUtf8Literal(isolate, "from a thread"))
          .Check();
    });
  });
  worker.join();
  // The wake is counted before any poll, so posting alone triggers the handler.
  EXPECT_EQ(wakes.load(), 1);
  ASSERT_TRUE(rt->poll_event_loop());
  EXPECT_EQ(eval(*rt, "got"), "from a thread");
}

TEST_F(EventLoopTest, FoldersArePrivateAndAFailureNamesThePath) {
  ScriptRuntimeOptions options;
  options.data_dir = home() / "iso" / "data";
  options.webstorage_dir = home() / "storage" / "web";
  auto rt = make_runtime(std::move(options));
  ASSERT_TRUE(rt);
  for (const auto& dir : {home() / "iso", home() / "iso" / "data", home() / "iso" / "data" / "cache",
                          home() / "storage" / "web"}) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
    // The mask drops the file type bits and keeps the permissions: access for the owner and nobody
    // else, also on the parent folders created on the way.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
  }
  // With a separate web storage folder given, none is made inside the data folder.
  EXPECT_FALSE(std::filesystem::exists(home() / "iso" / "data" / "webstorage"));

  // A regular file as the parent makes folder creation fail whatever the user's rights, even for
  // root.
  test::write_text_file(home() / "plain-file", "x");
  ScriptRuntimeOptions blocked;
  blocked.data_dir = home() / "plain-file" / "data";
  auto failed = ScriptRuntime::create(std::move(blocked));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "failed to create script data dir " + (home() / "plain-file" / "data").string());
}

}  // namespace
}  // namespace korvel::script::js_runtime
