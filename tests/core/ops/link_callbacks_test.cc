// The click handlers behind callback links: the newest 8192 kept, ids never
// handed out twice, and a link minted by another isolate instance (an
// earlier one of the session, before a reload) never reaching a handler.

#include "core/ops/link_callbacks.h"
#include "korvel_ops_fixture.h"

namespace korvel::ops::testing {
namespace {

class LinkCallbacksTest : public KorvelOpsTest {
 protected:
// Registers `count` handlers, handler i returning i, through the splice op
// (every element of its callbacks array is registered).
void register_handlers(script::js_runtime::ScriptRuntime& rt, int count) {
  ASSERT_EQ(eval(rt, "(() => { const fs = []; for (let i = 0; i < " + std::to_string(count) +
                                        "; i++) fs.push(() => i); ops.op_korvel_splice([], 0, 0, fs); return 'ok'; })()"),
            "ok");
}

// What the handler of link (instance, id) returns, or "none".
std::string click(script::js_runtime::ScriptRuntime& rt, std::uint64_t instance, std::uint64_t id) {
  script::js_runtime::ScriptRuntime::Scope scope(rt);
  auto* isolate = scope.isolate();
  auto fn = link_callbacks(isolate).find(isolate, instance, id);
  if (!fn) return "none";
  v8::Local<v8::Value> result;
  if (!(*fn)->Call(isolate->GetCurrentContext(), v8::Undefined(isolate), 0, nullptr).ToLocal(&result)) return "threw";
  return std::to_string(result->Int32Value(isolate->GetCurrentContext()).FromMaybe(-1));
}
};

TEST_F(LinkCallbacksTest, TheOldestHandlerGoesAndItsIdFindsNothing) {
  auto rt = make();
  ASSERT_TRUE(rt);
  const std::uint64_t instance = last_instance;
  register_handlers(*rt, 3);
  EXPECT_EQ(click(*rt, instance, 0), "0");
  EXPECT_EQ(click(*rt, instance, 2), "2");
  EXPECT_EQ(click(*rt, instance, 3), "none");  // not given yet
  // Up to the capacity, then one past it: the first is pushed out, and the
  // id it had is never given again.
  register_handlers(*rt, 8189);
  EXPECT_EQ(click(*rt, instance, 0), "0");
  register_handlers(*rt, 1);
  EXPECT_EQ(click(*rt, instance, 0), "none");
  EXPECT_EQ(click(*rt, instance, 1), "1");
  EXPECT_EQ(click(*rt, instance, 8192), "0");  // the newest: handler 0 of the last batch
  {
    script::js_runtime::ScriptRuntime::Scope scope(*rt);
    EXPECT_EQ(link_callbacks(scope.isolate()).size(), LinkCallbacks::kCapacity);
  }
}

TEST_F(LinkCallbacksTest, ALinkOfAnEarlierIsolateInstanceReachesNoHandler) {
  auto before = make();
  ASSERT_TRUE(before);
  const std::uint64_t old_instance = last_instance;
  register_handlers(*before, 2);
  before.reset();  // the reload ends the old isolate

  auto after = make();
  ASSERT_TRUE(after);
  ASSERT_NE(last_instance, old_instance);
  register_handlers(*after, 2);
  // The same ids exist in the new table, but the link names the old instance.
  EXPECT_EQ(click(*after, old_instance, 0), "none");
  EXPECT_EQ(click(*after, old_instance, 1), "none");
  EXPECT_EQ(click(*after, last_instance, 1), "1");
}

TEST_F(LinkCallbacksTest, AFailedRegistrationKeepsTheHandlersBeforeTheBadElement) {
  auto rt = make();
  ASSERT_TRUE(rt);
  EXPECT_EQ(thrown(*rt, "ops.op_korvel_splice([{text: 'a', link: {cb: 0}}], 0, 0, [() => 7, 42, () => 8])"),
            "Error: korvel: link callback must be a function");
  EXPECT_TRUE(session.line_operations->empty());
  EXPECT_EQ(click(*rt, last_instance, 0), "7");
  EXPECT_EQ(click(*rt, last_instance, 1), "none");
}

}  // namespace
}  // namespace korvel::ops::testing
