// Every way a script can run the heap out ends that runtime, never the
// process: each pattern runs in a child process, so one that makes V8 abort
// fails its case instead of the whole program. The heap is small, so each
// child stays within a few hundred megabytes and seconds.

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "script/js_runtime/runtime_test_support.h"

namespace korvel::script::js_runtime {
namespace {

using namespace std::chrono_literals;

class HeapExhaustionTest : public testing::RuntimeTest {
 protected:
  void SetUp() override {
    testing::RuntimeTest::SetUp();
    // The child starts afresh rather than forking a process with V8's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

constexpr std::string_view kStopped =
    "error: script engine used more than 64 MB of memory and was stopped; a reload starts it again";

TEST_F(HeapExhaustionTest, EachPatternEndsTheRuntimeOnly) {
  struct Case {
    const char* what;
    const char* code;
    std::string_view expected;  // what the call answers; the process lives on
  };
  const Case cases[] = {
      {"arrays kept until the heap is full", "const k = []; for (;;) k.push(new Array(1 << 16).fill(1.5));",
       kStopped},
      {"kept two-byte cons strings each split into characters",
       "const half = 'y'.repeat(4 << 20); const kept = [];"
       "for (;;) { const s = half + '\\u0100' + half; kept.push(s); s.split(''); }",
       kStopped},
      // The flattened text alone is larger than the heap; its array of
      // characters would be past the longest array V8 can make.
      {"a text of 2^27 characters split into characters", "'y'.repeat(2 ** 27 + 8).split('').length", kStopped},
      {"one array larger than the heap, the heap half full",
       "const k = []; for (let i = 0; i < 30; i++) k.push(new Array(1 << 17).fill(1.5));"
       "k.push(new Array(1 << 24).fill(2.5)); for (;;) k.push(new Array(1 << 16).fill(1.5));",
       kStopped},
      {"a regular expression over a text past what the runtime takes",
       "try { 'a'.repeat(2 ** 27 + 10).match(/a/g).length } catch (e) { e.constructor.name }", "RangeError"},
      {"a JSON text past what the runtime takes",
       "try { JSON.parse('[' + '1,'.repeat(2 ** 27) + '1]').length } catch (e) { e.constructor.name }",
       "RangeError"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          js_runtime::ScriptRuntimeOptions options;
          options.memory.heap = std::size_t{64} << 20;
          options.limits.call = 60s;  // the heap, not the time, must end these
          auto rt = make_runtime(std::move(options));
          const std::string answer = rt ? eval(*rt, c.code) : "no runtime";
          const bool ended = answer == c.expected && (c.expected != kStopped || rt->out_of_memory());
          // The runtime that was stopped answers every later call as stopped.
          const bool stays_ended = c.expected != kStopped || eval(*rt, "'again'").starts_with("error: script engine was stopped");
          std::fprintf(stderr, "answer: %s\n", answer.c_str());
          std::_Exit(ended && stays_ended ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.what;
  }
}

TEST_F(HeapExhaustionTest, LongTextsKeepTheirMeaning) {
  // Long texts are split by other code than short ones; both answer alike.
  auto rt = make_runtime();
  ASSERT_TRUE(rt);
  struct Case {
    const char* what;
    const char* code;
    const char* expected;
  };
  const Case cases[] = {
      {"characters", "s.split('').length + ':' + s.split('')[5]", "2097152:f"},
      {"characters up to a limit", "s.split('', 3).join('|')", "a|b|c"},
      {"a separator", "s.split('ef').length + ':' + s.split('ef')[1]", "262145:ghabcd"},
      {"a separator at both ends", "JSON.stringify(('ab' + s + 'ab').split('ab').slice(0, 2))", "[\"\",\"\"]"},
      {"a separator and a limit", "s.split('h', 2).map((p) => p.length).join(',')", "7,7"},
      {"a limit of zero", "String(s.split('a', 0).length)", "0"},
      {"no separator", "String(s.split().length)", "1"},
      {"a separator never found", "String(s.split('zz')[0].length)", "2097152"},
      {"a regular expression", "String(s.split(/h/).length)", "262145"},
  };
  eval(*rt, "globalThis.s = 'abcdefgh'.repeat(1 << 18); 'x'");
  for (const auto& c : cases) {
    EXPECT_EQ(eval(*rt, c.code), c.expected) << c.what;
  }
  // A text past what one regular expression may take is refused, a shorter
  // one is not; a JSON text likewise.
  EXPECT_EQ(eval(*rt, "try { 'a'.repeat((1 << 25) + 1).replace(/a/g, 'b') } catch (e) { e.message }"),
            "RegExp.prototype[Symbol.replace]: a text of 33554433 characters is longer than this script engine takes "
            "(33554432)");
  EXPECT_EQ(eval(*rt, "String('a'.repeat(1 << 20).replace(/a/g, 'bb').length)"), "2097152");
  EXPECT_EQ(eval(*rt, "String(JSON.parse('[' + '1,'.repeat(1 << 20) + '1]').length)"), "1048577");
  EXPECT_EQ(eval(*rt, "JSON.stringify(JSON.parse('{\"a\":[1,2]}', (k, v) => (k === 'a' ? v.length : v)))"), "{\"a\":2}");
}

}  // namespace
}  // namespace korvel::script::js_runtime
