#pragma once

// The one error of host operations. A body returns it as a value; the op
// table's entry throws it into the calling script (op_table.h): a plain
// `Error` whose message is the text, with no further properties, or a
// `TypeError`. The factories word each kind of failure as scripts have
// always seen it.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <v8.h>

#include "core/ops/korvel_grants.h"

namespace korvel::runtime {
struct PaneError;
}

namespace korvel::ops {

inline constexpr std::string_view kNotCapableFormat = "korvel: this package did not request the '{}' capability";

struct OpError {
  enum class Class : std::uint8_t { Error, TypeError };
  Class cls = Class::Error;
  std::string message;

  // The message as it is.
  static OpError error(std::string message) { return {Class::Error, std::move(message)}; }
  static OpError type_error(std::string message) { return {Class::TypeError, std::move(message)}; }

  // A clear capability flag, named by its word or by an op's own word for it.
  static OpError not_capable(Capability capability) { return not_capable(capability_word(capability)); }
  static OpError not_capable(std::string_view word);
  // "korvel: " and the pane registry's text.
  static OpError pane(std::string_view text);
  static OpError pane(const runtime::PaneError& error);
  // "korvel: " and what is wrong with a styled text, a colour or a link.
  static OpError styled_text(std::string_view text);
  // Store, interop and GMCP errors: the text as it is.
  static OpError store(std::string text) { return error(std::move(text)); }
  // An automation identity that cannot be used: the text as it is.
  static OpError automation_identity(std::string text) { return error(std::move(text)); }
  // A user automation that cannot be saved or read: "korvel: " and the text.
  static OpError user_automation(std::string_view text);

  // Throws into the calling script; the op returns right after.
  void throw_into(v8::Isolate* isolate) const;
};

template <class T = void>
using OpResult = std::expected<T, OpError>;

}  // namespace korvel::ops
