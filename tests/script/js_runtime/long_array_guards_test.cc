// Filling and sorting a huge array is stopped like any other script work:
// by the call's time limit, by the heap limit and by closing the runtime,
// without the watchdog finding the runtime's thread stuck. Each stopped
// case runs in a child process, so one that makes V8 abort fails its case
// instead of the whole program.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>

#include <gtest/gtest.h>

#include "script/js_runtime/runtime_test_support.h"

namespace korvel::script::js_runtime {
namespace {

using namespace std::chrono_literals;

class LongArrayGuardsTest : public testing::RuntimeTest {
 protected:
  void SetUp() override {
    testing::RuntimeTest::SetUp();
    // The child starts afresh rather than forking a process with V8's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

// Arrays whose one builtin step would run for seconds, minutes or until V8
// aborts the process.
constexpr const char* kLongSteps[] = {
    "new Array(2 ** 26).fill(1)",
    "Array.prototype.fill.call({ length: 2 ** 32 - 1 }, 0)",
    "new Array(1 << 22).fill(0).map((_, i) => (i * 7919) % 1000003).sort()",
    "new Array(2 ** 26).sort()",
    "new Array(2 ** 32 - 1).sort((a, b) => a - b)",
    "Array.prototype.sort.call({ length: 2 ** 40 })",
};

TEST_F(LongArrayGuardsTest, TheTimeLimitStopsEachLongStep) {
  for (const char* code : kLongSteps) {
    EXPECT_EXIT(
        {
          js_runtime::ScriptRuntimeOptions options;
          options.limits.call = 300ms;
          options.unresponsive_after = 2000ms;
          auto rt = make_runtime(std::move(options));
          std::atomic<bool> stuck = false;
          if (rt) rt->set_unresponsive_handler([&] { stuck = true; });
          const std::string answer = rt ? eval(*rt, code) : "no runtime";
          std::fprintf(stderr, "answer: %s; stuck: %d\n", answer.c_str(), stuck.load());
          std::_Exit(answer == "error: " + call_timeout_text(300ms) && !stuck ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << code;
  }
}

TEST_F(LongArrayGuardsTest, TheHeapLimitStopsALongFill) {
  const char* cases[] = {
      "new Array(2 ** 26).fill(1.5)",
      "Array.prototype.fill.call({ length: 2 ** 32 - 1 }, 'x')",
  };
  for (const char* code : cases) {
    EXPECT_EXIT(
        {
          js_runtime::ScriptRuntimeOptions options;
          options.memory.heap = std::size_t{64} << 20;
          options.limits.call = 60s;  // the heap, not the time, must end these
          auto rt = make_runtime(std::move(options));
          const std::string answer = rt ? eval(*rt, code) : "no runtime";
          std::fprintf(stderr, "answer: %s\n", answer.c_str());
          std::_Exit(answer == "error: " + out_of_memory_text(std::size_t{64} << 20) && rt->out_of_memory() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << code;
  }
}

TEST_F(LongArrayGuardsTest, ClosingTheRuntimeStopsALongStep) {
  for (const char* code : {"new Array(2 ** 32 - 1).sort()", "Array.prototype.fill.call({ length: 2 ** 40 }, 0)"}) {
    EXPECT_EXIT(
        {
          js_runtime::ScriptRuntimeOptions options;
          options.limits.call = 600s;
          auto rt = make_runtime(std::move(options));
          if (!rt) std::_Exit(2);
          auto handle = rt->termination_handle();
          auto answer = std::async(std::launch::async, [&] { return eval(*rt, code); });
          std::this_thread::sleep_for(300ms);
          handle->terminate();
          // Unstopped, each of these runs for minutes or more.
          const bool ended = answer.wait_for(20s) == std::future_status::ready;
          std::fprintf(stderr, "ended: %d\n", ended);
          std::_Exit(ended && rt->terminated() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << code;
  }
}

TEST_F(LongArrayGuardsTest, LongArraysKeepTheirMeaning) {
  // Past the length where the work is done in steps, each answers as the
  // builtin does for a short array.
  auto rt = make_runtime();
  ASSERT_TRUE(rt);
  eval(*rt, "globalThis.big = (n) => new Array(n + (1 << 20)); 'x'");
  struct Case {
    const char* what;
    const char* code;
    const char* expected;
  };
  const Case cases[] = {
      {"fill from the end", "big(0).fill(7, -3).slice(-4).join()", ",7,7,7"},
      {"fill a range", "const a = big(0).fill(1, 2, 4); [1 in a, a[2], a[3], 4 in a].join()", "false,1,1,false"},
      {"fill with an end before the start", "String(Object.keys(big(0).fill(1, 5, 2)).length)", "0"},
      {"fill with infinite bounds", "const a = big(0).fill(2, -Infinity, Infinity); a[0] + a[a.length - 1]", "4"},
      {"fill an array-like",
       "JSON.stringify(Array.prototype.fill.call({ length: 3, 5: 'k' }, 1, 1))",
       "{\"1\":1,\"2\":1,\"5\":\"k\",\"length\":3}"},
      {"fill a frozen array-like",
       "try { Array.prototype.fill.call(Object.freeze({ length: 2 }), 1) } catch (e) { e.constructor.name }",
       "TypeError"},
      {"fill with a bigint bound", "try { big(0).fill(1, 1n) } catch (e) { e.constructor.name }", "TypeError"},
      {"fill of nothing", "try { Array.prototype.fill.call(null) } catch (e) { e.constructor.name }", "TypeError"},
      {"fill's declared arity", "String(Array.prototype.fill.length)", "1"},
      {"sort by text",
       "Array.from({ length: 1 << 17 }, (_, i) => i).sort().slice(0, 6).join()", "0,1,10,100,1000,10000"},
      {"sort with holes and undefined",
       "const a = big(0); a[5] = 'b'; a[9] = undefined; a[100] = 'a'; a.sort();"
       "[a[0], a[1], a[2], 2 in a, 3 in a, a.length === (1 << 20)].join()",
       "a,b,,true,false,true"},
      {"sort with a comparison",
       "Array.from({ length: 1 << 17 }, (_, i) => i).sort((x, y) => y - x).slice(0, 3).join()",
       "131071,131070,131069"},
      {"sort keeps equal items in order",
       "const a = Array.from({ length: 1 << 17 }, (_, i) => ({ k: i % 2, i }));"
       "a.sort((x, y) => x.k - y.k); [a[0].i, a[1].i, a[65536].i, a[65537].i].join()",
       "0,2,1,3"},
      {"sort with a throwing comparison",
       "try { big(0).fill(1).sort(() => { throw new Error('no order') }) } catch (e) { e.message }", "no order"},
      {"sort with a comparison that is not a function",
       "try { big(0).sort(5) } catch (e) { e.constructor.name }", "TypeError"},
      {"sort of symbols", "try { big(0).fill(Symbol()).sort() } catch (e) { e.constructor.name }", "TypeError"},
      {"sort an array-like",
       "JSON.stringify(Array.prototype.sort.call({ length: 4, 0: 'c', 2: 'a', 3: 'b' }))",
       "{\"0\":\"a\",\"1\":\"b\",\"2\":\"c\",\"length\":4}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eval(*rt, std::string("{ ") + c.code + " }"), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace korvel::script::js_runtime
