/*
 * Words the failures of host operations and throws them into V8: the pane, styled-text and
 * user-automation factories put "korvel: " in front of their text, every factory here yields a
 * plain Error, and throw_into picks the thrower by class.
 */
#include "core/ops/op_error.h"

#include <fmt/format.h>

#include "core/runtime/pane_registry.h"
#include "script/js_runtime/v8_text.h"

namespace korvel::ops {
namespace {

std::string korvel_text(std::string_view text) { return fmt::format("korvel: {}", text); }

}  // namespace

OpError OpError::not_capable(std::string_view word) {
  // fmt::runtime leaves the format unchecked until the call, so an edit of kNotCapableFormat must
  // still need just this one argument.
  return error(fmt::format(fmt::runtime(kNotCapableFormat), word));
}

OpError OpError::pane(std::string_view text) { return error(korvel_text(text)); }

OpError OpError::pane(const runtime::PaneError& error) { return pane(error.message()); }

OpError OpError::styled_text(std::string_view text) { return error(korvel_text(text)); }

OpError OpError::user_automation(std::string_view text) { return error(korvel_text(text)); }

void OpError::throw_into(v8::Isolate* isolate) const {
  if (cls == Class::TypeError) {
    script::js_runtime::throw_type_error(isolate, message);
  } else {
    script::js_runtime::throw_error(isolate, message);
  }
}

}  // namespace korvel::ops
