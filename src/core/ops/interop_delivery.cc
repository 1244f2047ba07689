/*
 * Gives deliveries their current depth from the isolate's op state, one logger made on first use,
 * and a text form of the sending isolate.
 */
#include "core/ops/interop_delivery.h"

#include <fmt/format.h>

#include "base/ascii.h"
#include "core/ops/korvel_op_state.h"
#include "script/js_runtime/extension.h"

namespace korvel::ops {

std::uint32_t interop_delivery_depth(v8::Isolate* isolate) {
  const auto* depth = script::js_runtime::op_state(isolate).try_get<InteropDepth>();
  return depth != nullptr ? depth->value : 0;
}

const std::shared_ptr<spdlog::logger>& interop_log() {
  static const auto log = logger("korvel_core::ops::interop");
  return log;
}

std::string sender_text(const session::IsolateId& isolate) {
  const auto* pkg = isolate.as_package();
  if (pkg == nullptr) return "user";
  return fmt::format("korvel://{}/{}", ascii_lower(pkg->owner()), ascii_lower(pkg->name()));
}

}  // namespace korvel::ops
