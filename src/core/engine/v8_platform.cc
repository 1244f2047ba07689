#include "core/engine/v8_platform.h"

#include <memory>
#include <mutex>

#include <libplatform/libplatform.h>
#include <v8.h>

namespace korvel::engine {

void ensure_v8_platform() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The platform must outlive every isolate; it lives until exit.
    static std::unique_ptr<v8::Platform> platform = v8::platform::NewDefaultPlatform();
    v8::V8::InitializePlatform(platform.get());
    v8::V8::Initialize();
  });
}

}  // namespace korvel::engine
