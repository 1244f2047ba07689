#include "core/ops/op_error.h"

#include <fmt/format.h>

#include "core/runtime/pane_registry.h"

namespace korvel::ops {

std::string NotCapable::message() const { return fmt::format(fmt::runtime(kNotCapableFormat), word); }

PaneOpError PaneOpError::from(const runtime::PaneError& error) { return {error.message()}; }

std::string korvel_text(std::string_view text) { return fmt::format("korvel: {}", text); }

std::string PaneCallError::message() const {
  if (const auto* refusal = std::get_if<NotCapable>(&value)) return refusal->message();
  return korvel_text(std::get<PaneOpError>(value).text);
}

std::string StyledTextOpError::message() const {
  if (const auto* refusal = std::get_if<NotCapable>(&value)) return refusal->message();
  if (const auto* pane = std::get_if<PaneOpError>(&value)) return korvel_text(pane->text);
  return korvel_text(std::get<Invalid>(value).text);
}

std::string AutomationOpError::message() const {
  if (const auto* refusal = std::get_if<NotCapable>(&value)) return refusal->message();
  return std::get<Identity>(value).text;
}

std::string UserAutomationError::message() const { return korvel_text(text); }

void throw_op_error(v8::Isolate* isolate, const OpError& error) {
  v8::Local<v8::String> text;
  if (!v8::String::NewFromUtf8(isolate, error.message.data(), v8::NewStringType::kNormal,
                               static_cast<int>(error.message.size()))
           .ToLocal(&text)) {
    text = v8::String::Empty(isolate);
  }
  isolate->ThrowException(error.cls == OpError::Class::TypeError ? v8::Exception::TypeError(text)
                                                                 : v8::Exception::Error(text));
}

}  // namespace korvel::ops
