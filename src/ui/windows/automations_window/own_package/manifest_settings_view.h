#pragma once

// The Settings tab of the manifest editor: aligned hosts, the lowest
// program version, dependencies with the pick list of the user's own and
// installed packages, required packages, whether others may import it, and
// the parameter declarations with their options, list element types and
// table columns.

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "ui/windows/automations_window/own_package/manifest_parts_view.h"

namespace korvel::ui::automations_window::own_package {

// Which option list an options editor edits: a parameter's, or that of
// one field of a parameter.
struct ParamOptions {
  std::size_t param = 0;
};
struct SubOptions {
  std::size_t param = 0;
  std::size_t sub = 0;
};
using OptionsOwner = std::variant<ParamOptions, SubOptions>;

QWidget* manifest_tab_settings(const ManifestDraft& draft, const std::vector<std::string>& candidates,
                               const SendEdit& send, Refreshers& refresh);
// The dependency pick list within a Settings tab takes the candidates in
// place, hidden when there are none: the typing in a dependency row that
// changes them must not rebuild the tab under the cursor.
void show_dependency_choices(QWidget* tab, const std::vector<std::string>& candidates);
QWidget* options_editor(const OptionsOwner& owner, const std::vector<package_plan::OptionDraft>& options,
                        const SendEdit& send, Refreshers& refresh);
// One list element type (`column` false) or table column of parameter
// `param`.
QWidget* sub_param_editor(std::size_t param, std::size_t sub, const package_plan::SubParamDraft& field, bool column,
                          const SendEdit& send, Refreshers& refresh);

}  // namespace korvel::ui::automations_window::own_package
