/*
 * Starts the V8 platform twice, then runs one script in an isolate built by hand and compares the
 * text it returns.
 */
#include "script/js_runtime/v8_platform.h"

#include <libplatform/libplatform.h>
#include <v8.h>

#include <gtest/gtest.h>

namespace korvel::script::js_runtime {
namespace {

TEST(V8Platform, IsolateEvaluatesScript) {
  ensure_v8_platform();
  ensure_v8_platform();  // idempotent

  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = v8::ArrayBuffer::Allocator::NewDefaultAllocator();
  v8::Isolate* isolate = v8::Isolate::New(params);
  // Declared outside the inner block because the handles and the Utf8Value end there, before the
  // isolate is disposed of.
  std::string result;
  {
    v8::Isolate::Scope isolate_scope(isolate);
    v8::HandleScope handle_scope(isolate);
    v8::Local<v8::Context> context = v8::Context::New(isolate);
    v8::Context::Scope context_scope(context);
    auto source = v8::String::NewFromUtf8Literal(isolate, "[1, 2, 3].map(x => x * 7).join('+')");
    auto script = v8::Script::Compile(context, source).ToLocalChecked();
    auto value = script->Run(context).ToLocalChecked();
    v8::String::Utf8Value utf8(isolate, value);
    result = *utf8;
  }
  isolate->Dispose();
  // The isolate uses the allocator until Dispose, so it is freed only afterwards.
  delete params.array_buffer_allocator;
  EXPECT_EQ(result, "7+14+21");
}

}  // namespace
}  // namespace korvel::script::js_runtime
