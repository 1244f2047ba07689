// What a runtime does when a script asks for more than it may have: a heap
// filled ends the runtime, not the process; buffers and texts too large are
// RangeErrors; a call stuck where termination cannot reach is reported.

#include <sys/resource.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "script/js_runtime/runtime_test_support.h"
#include "script/js_runtime/watchdog.h"

namespace korvel::script::js_runtime {
namespace {

using namespace std::chrono_literals;
using ResourceLimitsTest = testing::RuntimeTest;

ScriptRuntimeOptions small_heap() {
  ScriptRuntimeOptions options;
  options.memory.heap = std::size_t{64} << 20;
  options.limits.call = 20s;  // the heap, not the time, must end these
  return options;
}

TEST_F(ResourceLimitsTest, FillingTheHeapEndsTheRuntimeForGood) {
  auto rt = make_runtime(small_heap());
  EXPECT_EQ(eval(*rt, "const k = []; for (;;) k.push(new Array(1 << 16).fill(1.5));"),
            "error: script engine used more than 64 MB of memory and was stopped; a reload starts it again");
  EXPECT_TRUE(rt->out_of_memory());
  EXPECT_EQ(eval(*rt, "String(1 + 1)"),
            "error: script engine was stopped after it used more than 64 MB of memory; a reload starts it again");
  // A new runtime (what a reload builds) runs as any other.
  auto next = make_runtime(small_heap());
  EXPECT_EQ(eval(*next, "String(1 + 1)"), "2");
}

TEST_F(ResourceLimitsTest, FillingTheHeapFromATimerIsReportedOnceAndTheLoopStops) {
  auto rt = make_runtime(small_heap());
  eval(*rt, "const k = []; setInterval(() => { for (let i = 0; i < 8; i++) k.push(new Array(1 << 17).fill(1.5)); }, 1); 'x'");
  auto first = drain(*rt, 20s);
  ASSERT_FALSE(first);
  EXPECT_EQ(format_script_error(first.error()),
            "script engine used more than 64 MB of memory and was stopped; a reload starts it again");
  auto rest = drain(*rt);
  ASSERT_TRUE(rest) << format_script_error(rest.error());
  EXPECT_EQ(*rest, LoopState::Idle);
  EXPECT_FALSE(rt->next_timer_deadline());
}

TEST_F(ResourceLimitsTest, BuffersPastTheCapAndTextsPastTheLongestStringAreRangeErrors) {
  ScriptRuntimeOptions options;
  options.memory.array_buffers = std::size_t{16} << 20;
  auto rt = make_runtime(std::move(options));
  struct Case {
    const char* what;
    const char* code;
  };
  const Case cases[] = {
      {"one buffer past the cap", "new ArrayBuffer(32 << 20)"},
      {"buffers that add up past it", "globalThis.held = [new ArrayBuffer(10 << 20)]; new Uint8Array(10 << 20)"},
      {"text encoded past it", "new TextEncoder().encode('x'.repeat(20 << 20))"},
      {"text decoded past the longest string", "new TextDecoder().decode(new Uint8Array(2 ** 29), {stream: false})"},
  };
  // The decoded case needs room for its input.
  auto big = make_runtime();
  for (const auto& c : cases) {
    auto& runtime = std::string_view(c.what).starts_with("text decoded") ? *big : *rt;
    EXPECT_EQ(eval(runtime, std::string("try { ") + c.code + "; 'no error' } catch (e) { e.constructor.name }"),
              "RangeError")
        << c.what;
  }
  // What was freed may be taken again.
  EXPECT_EQ(eval(*rt, "held.length = 0; String(new ArrayBuffer(15 << 20).byteLength)"), "15728640");
}

TEST_F(ResourceLimitsTest, WatchdogSleepsAfterItFiresAndReportsAStretchThatDoesNotEnd) {
  auto rt = make_runtime();
  v8::Isolate* isolate = rt->isolate();
  std::atomic<int> reports{0};
  Watchdog watchdog(isolate, 150ms);
  watchdog.set_unresponsive_handler([&] { ++reports; });

  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  watchdog.arm(20ms);
  // A stretch that never looks at the termination, as a builtin V8 cannot
  // interrupt does.
  std::this_thread::sleep_for(600ms);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  const auto cpu = [](const rusage& r) {
    return std::chrono::seconds(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           std::chrono::microseconds(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
  };
  EXPECT_LT(cpu(after) - cpu(before), 200ms) << "the watchdog spins while the stretch goes on";
  EXPECT_EQ(reports.load(), 1);
  EXPECT_TRUE(watchdog.disarm());

  // A stretch that ends within its limit is never reported.
  watchdog.arm(1s);
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(watchdog.disarm());
  EXPECT_EQ(reports.load(), 1);
}

}  // namespace
}  // namespace korvel::script::js_runtime
