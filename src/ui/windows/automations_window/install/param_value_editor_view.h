#pragma once

// The editor of one parameter value: a caption and a text input, checkbox
// or pick list for a scalar, rows of items for a list, a grid of cells for
// a table, and the masked field of a secret text. Each sends edits; its
// refresh sets its controls to a new state in place, so typing keeps the
// focus and the cursor. A new shape (another item count, another kind of
// state) needs a new editor: `editor_shape` tells when.

#include <functional>
#include <string>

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

std::string editor_shape(const Param& param, const ParamValueState& state);

Editor param_value_editor(const Param& param, const ParamValueState& state, SendEdit send);

// The caption (with " *" when required), a masked input showing what was
// typed (never a stored secret), and a "Clear" button when `clear` is given.
Editor secret_field_row(const Param& param, const ParamValueState* state, const QString& placeholder, SendEdit send,
                        std::function<void()> clear = {});

}  // namespace korvel::ui::automations_window::install
