// A thread keeps the isolate of its last scope entered between scopes. These
// cases mix runtimes, nesting and threads the ways sessions do; a wrong entry
// shows as the wrong current isolate, a script run in the wrong place, or
// V8 refusing to dispose an isolate still entered (a fatal error).

#include <thread>

#include <gtest/gtest.h>

#include "runtime_test_support.h"

namespace korvel::script::js_runtime {
namespace {

class KeptEntryTest : public testing::RuntimeTest {
 protected:
  void TearDown() override {
    ScriptRuntime::leave_kept_isolate();
    EXPECT_EQ(v8::Isolate::GetCurrent(), nullptr);
  }
};

TEST_F(KeptEntryTest, ScopesOfTwoRuntimesTakeTurnsAndEachRunsInItsOwn) {
  auto a = make_runtime();
  auto b = make_runtime();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(eval(*a, "globalThis.name = 'a'; name"), "a");
  EXPECT_EQ(v8::Isolate::GetCurrent(), a->isolate());  // kept after its scope
  EXPECT_EQ(eval(*b, "globalThis.name = 'b'; name"), "b");
  EXPECT_EQ(v8::Isolate::GetCurrent(), b->isolate());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(eval(*a, "name"), "a");
    EXPECT_EQ(eval(*b, "name"), "b");
  }
  // A scope of one inside a scope of the other: the outer one uses the kept
  // entry, so the inner one must not take it away.
  EXPECT_EQ(eval(*b, "name"), "b");
  {
    ScriptRuntime::Scope outer(*b);
    EXPECT_EQ(eval(*a, "name"), "a");
    ScriptRuntime::leave_kept_isolate();  // nothing to leave while a scope is alive
    EXPECT_EQ(v8::Isolate::GetCurrent(), b->isolate());
    auto value = b->evaluate(outer, "name", "file:///test/outer.js");
    ASSERT_TRUE(value);
    EXPECT_EQ(*v8::String::Utf8Value(outer.isolate(), *value), std::string("b"));
  }
  EXPECT_EQ(v8::Isolate::GetCurrent(), b->isolate());
  ScriptRuntime::leave_kept_isolate();
  EXPECT_EQ(v8::Isolate::GetCurrent(), nullptr);
  EXPECT_EQ(eval(*a, "name"), "a");  // and entered again
}

TEST_F(KeptEntryTest, ARuntimeKeptByItsThreadCanEnd) {
  auto a = make_runtime();
  auto b = make_runtime();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(eval(*a, "1 + 1"), "2");
  a.reset();  // kept by this thread: left before the isolate is disposed
  EXPECT_EQ(v8::Isolate::GetCurrent(), nullptr);
  EXPECT_EQ(eval(*b, "2 + 2"), "4");
  b.reset();
}

TEST_F(KeptEntryTest, AThreadThatEndsGivesItsEntryBack) {
  // A session's runtime is made and used on its own thread; here the thread
  // ends while it keeps the isolate, and the runtime ends on another.
  std::unique_ptr<ScriptRuntime> runtime;
  std::string seen;
  std::thread([&] {
    runtime = make_runtime();
    if (runtime) seen = eval(*runtime, "'on its thread'");
  }).join();
  ASSERT_TRUE(runtime);
  EXPECT_EQ(seen, "on its thread");
  EXPECT_EQ(v8::Isolate::GetCurrent(), nullptr);
  runtime.reset();  // disposing an isolate that thread still held would be fatal
}

TEST_F(KeptEntryTest, AScopeInsideAnotherIsolatesOwnEntryIsNotKept) {
  auto outside = make_runtime();
  auto inside = make_runtime();
  ASSERT_TRUE(outside && inside);
  {
    // Code that enters an isolate itself, as a debugger agent does.
    v8::Isolate::Scope entered(outside->isolate());
    EXPECT_EQ(eval(*inside, "'inside'"), "inside");
    EXPECT_EQ(v8::Isolate::GetCurrent(), outside->isolate());
  }
  EXPECT_EQ(v8::Isolate::GetCurrent(), nullptr);
  inside.reset();
  outside.reset();
}

}  // namespace
}  // namespace korvel::script::js_runtime
