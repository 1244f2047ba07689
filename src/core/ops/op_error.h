#pragma once

// The errors of host operations and how scripts see them. Every op error
// reaches the calling script as a plain `Error` whose message is the error's
// text, with no further properties; argument conversion failures are
// `TypeError`s. Op bodies return these as values; only the op's entry turns
// one into an exception (`throw_op_error`).

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <v8.h>

#include "core/ops/korvel_grants.h"

namespace korvel::runtime {
struct PaneError;
}

namespace korvel::ops {

inline constexpr std::string_view kNotCapableFormat = "korvel: this package did not request the '{}' capability";

// A clear capability flag, by the word the refusal names.
struct NotCapable {
  std::string_view word;
  explicit NotCapable(Capability c) : word(capability_word(c)) {}
  explicit NotCapable(std::string_view w) : word(w) {}
  std::string message() const;
};

// A pane registry refusal, kept as its display text.
struct PaneOpError {
  std::string text;
  static PaneOpError from(const runtime::PaneError& error);
};

struct PaneCallError {
  std::variant<NotCapable, PaneOpError> value;
  std::string message() const;  // the refusal, or "korvel: " and the pane text
};

struct StyledTextOpError {
  struct Invalid {
    std::string text;
  };
  std::variant<NotCapable, PaneOpError, Invalid> value;
  std::string message() const;  // the refusal, or "korvel: " and the text
};

// Store, interop and GMCP errors: the text as it is.
struct StoreOpError {
  std::string text;
  std::string message() const { return text; }
};

struct AutomationOpError {
  struct Identity {
    std::string text;
  };
  std::variant<NotCapable, Identity> value;
  std::string message() const;  // the refusal, or the identity text as it is
};

struct UserAutomationError {
  std::string text;
  std::string message() const;  // "korvel: " and the text
};

// What an op's entry throws: the class and the message.
struct OpError {
  enum class Class { Error, TypeError };
  Class cls = Class::Error;
  std::string message;

  static OpError error(std::string message) { return {Class::Error, std::move(message)}; }
  static OpError type_error(std::string message) { return {Class::TypeError, std::move(message)}; }
  template <class E>
    requires requires(const E& e) { e.message(); }
  static OpError from(const E& e) {
    return {Class::Error, e.message()};
  }
};

// "korvel: " and the text: the common prefix of op errors.
std::string korvel_text(std::string_view text);

// Throws into the calling script; the op returns right after.
void throw_op_error(v8::Isolate* isolate, const OpError& error);

}  // namespace korvel::ops
