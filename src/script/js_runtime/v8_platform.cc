#include "script/js_runtime/v8_platform.h"

#include <memory>
#include <mutex>

#include <libplatform/libplatform.h>
#include <v8.h>

namespace korvel::script::js_runtime {

void ensure_v8_platform() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Ops that take numbers and strings get a fast-call entry; V8 uses it
    // only when this flag is on.
    constexpr char kFlags[] = "--turbo-fast-api-calls";
    v8::V8::SetFlagsFromString(kFlags, sizeof(kFlags) - 1);
    // The platform must outlive every isolate, including those that
    // function-local statics dispose at exit after any static of ours would
    // be gone: it is never freed.
    v8::Platform* platform = v8::platform::NewDefaultPlatform().release();
    v8::V8::InitializePlatform(platform);
    v8::V8::Initialize();
  });
}

}  // namespace korvel::script::js_runtime
