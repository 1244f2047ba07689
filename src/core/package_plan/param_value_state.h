#pragma once

// The editing state of one package parameter's value, as the install prompt
// and the settings section hold it: seeded from the stored value and the
// declaration, changed by edits, turned back into the JSON value to store.
// Pure; the caller keeps one state per parameter.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json/json_fwd.h"
#include "base/json/optional_json.h"
#include "script/package/parameter.h"

namespace korvel::package_plan::param_values {

struct ParamValueState;

namespace state {
struct Text {
  std::string text;
  friend bool operator==(const Text&, const Text&) = default;
};
struct Bool {
  bool on = false;
  friend bool operator==(const Bool&, const Bool&) = default;
};
struct Pick {
  std::optional<std::string> value;  // an option's value; none for "(none)"
  friend bool operator==(const Pick&, const Pick&) = default;
};
struct List {
  std::vector<ParamValueState> items;
  friend bool operator==(const List&, const List&) = default;
};
struct Table {
  std::vector<std::vector<ParamValueState>> rows;
  friend bool operator==(const Table&, const Table&) = default;
};
}  // namespace state

struct ParamValueState : std::variant<state::Text, state::Bool, state::Pick, state::List, state::Table> {
  using variant::variant;
};

namespace scalar {
struct Text {
  std::string text;
};
struct Bool {
  bool on = false;
};
struct Pick {
  std::string value;  // empty for "(none)"
};
}  // namespace scalar
using ScalarEdit = std::variant<scalar::Text, scalar::Bool, scalar::Pick>;

namespace edit {
struct Scalar {
  ScalarEdit value;
};
struct AddItem {};
struct InsertItem {
  std::size_t index = 0;
};
struct RemoveItem {
  std::size_t index = 0;
};
struct Item {
  std::size_t index = 0;
  ScalarEdit value;
};
struct AddRow {};
struct InsertRow {
  std::size_t index = 0;
};
struct RemoveRow {
  std::size_t index = 0;
};
struct Cell {
  std::size_t row = 0;
  std::size_t column = 0;
  ScalarEdit value;
};
}  // namespace edit
using ParamValueEdit = std::variant<edit::Scalar, edit::AddItem, edit::InsertItem, edit::RemoveItem, edit::Item,
                                    edit::AddRow, edit::InsertRow, edit::RemoveRow, edit::Cell>;

using Param = script::package::PackageParameter;

// What to store: a value, nothing (leave the parameter unset), or why the
// text cannot be stored ("must be a number.", "“x” is not one of the choices.").
class Converted {
 public:
  Converted() = default;         // nothing
  Converted(Json value);         // NOLINT: the value to store
  Converted(std::string error);  // NOLINT: why the text cannot be stored
  bool is_none() const { return !value_ && !error_; }
  const Json* value() const { return value_ ? &*value_ : nullptr; }
  const std::string* error() const { return error_ ? &*error_ : nullptr; }

 private:
  OptionalJson value_;  // held out of line, so that this header needs the JSON type declared only
  std::optional<std::string> error_;
};

ParamValueState seed(const Param& param, const std::optional<Json>& stored);
ParamValueState fresh_scalar(const Param& param);
// A dropdown's state: the candidate kept only when it is one of the options.
state::Pick seed_choice(const Param& param, const std::optional<Json>& stored);
void apply(const std::vector<Param>& fields, ParamValueState& state, const ParamValueEdit& change);
void apply_scalar(ParamValueState& state, const ScalarEdit& change);
Converted to_json(const Param& param, const ParamValueState& state);
Converted scalar_to_json(const Param* param, const ParamValueState& state);
// Null is empty, a string its content, anything else its compact JSON.
std::string scalar_text(const Json& value);

// Whether a parameter is edited as masked text rather than with a value
// editor.
inline bool is_secret_text(const Param& param) {
  return param.secret && param.kind == script::package::ParamKind::String;
}

}  // namespace korvel::package_plan::param_values
