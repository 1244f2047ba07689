#pragma once

// Shared pieces of the runtime tests: a runtime in a temporary home, and
// evaluating script text to a string.

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "script/js_runtime/script_error.h"
#include "script/js_runtime/script_runtime.h"
#include "support/temp_home.h"

namespace korvel::script::testing {

class RuntimeTest : public test::TempHome {
 protected:
  std::unique_ptr<js_runtime::ScriptRuntime> make_runtime(js_runtime::ScriptRuntimeOptions options = {}) {
    if (options.data_dir.empty()) options.data_dir = home() / "runtime";
    auto runtime = js_runtime::ScriptRuntime::create(std::move(options));
    if (!runtime) {
      ADD_FAILURE() << "runtime creation failed: " << runtime.error().full();
      return nullptr;
    }
    return std::move(*runtime);
  }

  // The value of `code` as a string, or "error: " and the script error text.
  static std::string eval(js_runtime::ScriptRuntime& runtime, std::string_view code) {
    js_runtime::ScriptRuntime::Scope scope(runtime);
    auto value = runtime.evaluate(scope, code, "file:///test/eval.js");
    if (!value) return "error: " + js_runtime::format_script_error(value.error());
    v8::String::Utf8Value text(scope.isolate(), *value);
    return *text != nullptr ? std::string(*text, text.length()) : std::string("<not a string>");
  }

  // Polls the event loop until it is idle or fails (or `limit` passes).
  static Result<js_runtime::LoopState> drain(js_runtime::ScriptRuntime& runtime,
                                 std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto state = runtime.poll_event_loop();
      if (!state || *state == js_runtime::LoopState::Idle) return state;
      if (std::chrono::steady_clock::now() > end) return state;
      auto next = runtime.next_timer_deadline();
      const auto until = next ? std::min(*next, end) : std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
      std::this_thread::sleep_until(until);
    }
  }
};

}  // namespace korvel::script::testing
