#pragma once

// The editor of one parameter value: a caption and a text input, checkbox
// or pick list for a scalar, rows of items for a list, a grid of cells for
// a table, and the masked field of a secret text. Each sends edits; its
// refresh sets its controls to a new state in place, so typing keeps the
// focus and the cursor. A new shape (another item count, another kind of
// state) needs a new editor: `editor_shape` tells when.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "core/package_plan/param_value_state.h"

class QWidget;

namespace korvel::ui::automations_window::install {

using package_plan::param_values::Param;
using package_plan::param_values::ParamValueEdit;
using package_plan::param_values::ParamValueState;

struct Editor {
  QWidget* widget = nullptr;
  std::function<void(const ParamValueState&)> refresh;
};

using SendEdit = std::function<void(ParamValueEdit)>;

// What an editor's shape follows: the parameter, the kind of its state and
// of each list item or table cell; for a secret text, whether one is
// stored (its placeholder and "Clear" button follow that).
struct EditorShape {
  std::string key{};
  std::size_t kind = 0;
  std::vector<std::size_t> items{};
  std::vector<std::vector<std::size_t>> rows{};
  bool secret = false;
  bool stored = false;
  bool operator==(const EditorShape&) const = default;
};

// The package, then each parameter's editor shape (none without a value).
struct FormShape {
  std::string package;
  std::vector<std::optional<EditorShape>> params;
  bool operator==(const FormShape&) const = default;
};

EditorShape editor_shape(const Param& param, const ParamValueState& state);

Editor param_value_editor(const Param& param, const ParamValueState& state, SendEdit send);

// The caption (with " *" when required), a masked input showing what was
// typed (never a stored secret), and a "Clear" button when `clear` is given.
Editor secret_field_row(const Param& param, const ParamValueState* state, const QString& placeholder, SendEdit send,
                        std::function<void()> clear = {});

}  // namespace korvel::ui::automations_window::install
