// Extensions: ops reached from their entry module, op state, fast calls, and
// `ext:` modules kept from the user's code.

#include <gtest/gtest.h>

#include "script/js_runtime/fixture_module_host.h"
#include "script/js_runtime/runtime_test_support.h"

namespace korvel::script::js_runtime {
namespace {

// One instance sits in the runtime's op state, put there by the extension's init_state. The ops
// and the tests look it up by its type, so a test can read what the ops have counted.
struct Counter {
  int calls = 0;
  std::string label;
};

// Serves calls that arrive as ordinary JavaScript values. An argument that cannot be converted to
// a 32-bit integer is added as 0.
void op_test_add_slow(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* isolate = info.GetIsolate();
  auto context = isolate->GetCurrentContext();
  // Relies on init_state having put a Counter into the op state before the first call.
  ++op_state(isolate).try_get<Counter>()->calls;
  info.GetReturnValue().Set(info[0]->Int32Value(context).FromMaybe(0) + info[1]->Int32Value(context).FromMaybe(0));
}

// V8 calls this directly from optimised code with plain integers. There is no callback info, so
// the isolate comes from the receiver. It must count and add just as op_test_add_slow does, since
// a script cannot tell which of the two served it.
std::int32_t op_test_add_fast(v8::Local<v8::Object> receiver, std::int32_t a, std::int32_t b) {
  ++op_state(receiver->GetIsolate()).try_get<Counter>()->calls;
  return a + b;
}
// The op table stores a pointer to this object, so it has namespace scope and outlives every
// runtime a test makes.
const v8::CFunction kAddFast = v8::CFunction::Make(op_test_add_fast);

void op_test_label(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* isolate = info.GetIsolate();
  const auto* counter = op_state(isolate).try_get<Counter>();
  info.GetReturnValue().Set(v8::String::NewFromUtf8(isolate, counter->label.c_str()).ToLocalChecked());
}

void op_test_fail(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* isolate = info.GetIsolate();
  // This only leaves the exception pending in the isolate; the script's catch sees it once the
  // callback has returned.
  isolate->ThrowException(v8::Exception::Error(v8::String::NewFromUtf8Literal(isolate, "korvel: refused")));
}

Extension test_extension() {
  Extension ext;
  ext.name = "korvel_test";
  // The third value is the optional fast entry. With nullptr, an op is reached through its
  // ordinary callback alone.
  ext.ops = {{"op_test_add", op_test_add_slow, &kAddFast}, {"op_test_label", op_test_label, nullptr},
             {"op_test_fail", op_test_fail, nullptr}};
  // Scripts evaluated later cannot import the ops themselves, so the entry module hands them over
  // on globalThis.testApi. The wrapper made by twice calls the op once and doubles its answer.
  ext.modules = {{"ext:korvel_test/helpers.js", "export const twice = (f) => (a, b) => 2 * f(a, b);\n"},
                 {"ext:korvel_test/entry.js",
                  "import { op_test_add, op_test_label, op_test_fail } from 'ext:core/ops';\n"
                  "import { twice } from 'ext:korvel_test/helpers.js';\n"
                  "globalThis.testApi = { add: op_test_add, doubled: twice(op_test_add), label: op_test_label,\n"
                  "  fail: op_test_fail, meta: import.meta.url };\n"}};
  ext.entry_module = "ext:korvel_test/entry.js";
  ext.init_state = [](OpState& state) { state.put(Counter{0, "from the initialiser"}); };
  return ext;
}

using ExtensionTest = testing::RuntimeTest;

TEST_F(ExtensionTest, EntryModuleReachesItsOpsAndState) {
  ScriptRuntimeOptions options;
  options.extensions.push_back(test_extension());
  auto rt = make_runtime(std::move(options));
  ASSERT_TRUE(rt);
  // The second value is 2 * (4 + 5) = 18. Each expression enters the op once, which makes the two
  // calls counted below.
  EXPECT_EQ(eval(*rt, "String(testApi.add(2, 3)) + ' ' + testApi.doubled(4, 5)"), "5 18");
  EXPECT_EQ(eval(*rt, "testApi.label() + ' ' + testApi.meta"), "from the initialiser ext:korvel_test/entry.js");
  EXPECT_EQ(rt->op_state().try_get<Counter>()->calls, 2);
  // Optimised code takes the fast entry; both count the same way.
  EXPECT_EQ(eval(*rt, "let t = 0; for (let i = 0; i < 200000; i++) t = testApi.add(t, 1) % 1000; String(t)"), "0");
  // The 2 earlier calls and one for each of the 200000 turns make 200002. The loop's t returns to
  // 0 every 1000 turns, and 200000 is a multiple of 1000.
  EXPECT_EQ(rt->op_state().try_get<Counter>()->calls, 200002);
  EXPECT_EQ(eval(*rt, "try { testApi.fail(); } catch (e) { e.constructor.name + ': ' + e.message }"),
            "Error: korvel: refused");
}

TEST_F(ExtensionTest, UserModulesCannotImportExtensionModules) {
  auto host = std::make_shared<testing::FixtureModuleHost>();
  host->add("file:///mods/sneaky.js", "import { op_test_label } from 'ext:core/ops';\n");
  ScriptRuntimeOptions options;
  options.extensions.push_back(test_extension());
  options.module_host = host;
  auto rt = make_runtime(std::move(options));
  // A module whose import is refused does not fail the load: the report is a success and the
  // module is listed in skipped_modules.
  auto report = rt->load_modules({{"file:///mods/sneaky.js"}, {}});
  ASSERT_TRUE(report) << report.error().full();
  ASSERT_EQ(rt->skipped_modules().size(), 1u);
  EXPECT_EQ(rt->skipped_modules()[0].error.full(),
            "the import of \"ext:core/ops\" in sneaky.js failed: ext:core/ops may only be imported by the program's "
            "own modules");
  // A dynamic import settles later, so both outcomes are stored in r and read after the loop has
  // been drained.
  eval(*rt, "import('ext:core/ops').then(() => { globalThis.r = 'imported'; }, (e) => { globalThis.r = e.message; }); 'x'");
  auto state = drain(*rt);
  ASSERT_TRUE(state) << format_script_error(state.error());
  EXPECT_EQ(eval(*rt, "r"), "ext:core/ops may only be imported by the program's own modules");
  // The refusal has to come before the host is asked, or a host could answer for an ext: name.
  for (const auto& specifier : host->resolved) EXPECT_FALSE(specifier.starts_with("ext:")) << specifier;
}

TEST_F(ExtensionTest, FailingEntryModuleFailsCreation) {
  Extension broken;
  broken.name = "korvel_broken";
  broken.modules = {{"ext:korvel_broken/entry.js", "throw new Error('cannot start');\n"}};
  broken.entry_module = "ext:korvel_broken/entry.js";
  ScriptRuntimeOptions options;
  options.data_dir = home() / "rt";
  options.extensions.push_back(std::move(broken));
  // Calls create directly so that the error itself can be compared: it names the extension and
  // carries the message its module threw.
  auto rt = ScriptRuntime::create(std::move(options));
  ASSERT_FALSE(rt);
  EXPECT_EQ(rt.error().full(), "failed to evaluate extension korvel_broken: Uncaught Error: cannot start");
}

}  // namespace
}  // namespace korvel::script::js_runtime
