#pragma once

// The one writer of a package parameter's value: a plain value into the
// server's params file, a secret into the credential store (or, when that
// cannot be used, the server's fallback file, which the user is told about),
// or the removal of a plain value.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "base/json/json_strict.h"
#include "core/config/home.h"
#include "core/package_plan/param_value_state.h"

namespace korvel::package_plan {

namespace persist {
struct Value {
  Json value;
};
struct Secret {
  std::string text;
};
struct Remove {};
}  // namespace persist
using Persist = std::variant<persist::Value, persist::Secret, persist::Remove>;

struct Persisted {
  // Set when a secret went to the fallback file: what to tell the user.
  std::optional<std::string> notice;
};

// Errors carry their outermost message only ("Failed to write <path>").
[[nodiscard]] Result<Persisted> persist_write(const config::Home& home, std::string_view server,
                                              std::string_view specifier, std::string_view key, const Persist& what);

// A secret parameter of any kind is kept as a secret: a secret text as it
// was typed, any other kind as the compact JSON text of its value, so the
// next install finds it where it looks.
std::string secret_text_of(const Json& value);

// The trimmed text of a Text state; empty for any other.
std::string secret_text(const param_values::ParamValueState* state);

}  // namespace korvel::package_plan
