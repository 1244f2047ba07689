#pragma once

// The prompt for the required parameters of one newly installed package:
// one editor per asked parameter (a masked field for a secret text), the
// error of the last "Save", and "Cancel" and "Save". Edits update the
// editors in place; only a change of shape builds them again.

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <QWidget>

#include "core/package_plan/install_flow.h"
#include "ui/view_kit/refreshers.h"
#include "ui/view_kit/region.h"
#include "ui/windows/automations_window/install/param_value_editor_view.h"

class QLabel;
class QVBoxLayout;

namespace korvel::ui::automations_window::install {

namespace param_prompt {
struct Edit {
  std::string key;
  package_plan::param_values::ParamValueEdit edit;
};
struct Submit {};
struct Cancel {};
}  // namespace param_prompt
using ParamPromptMessage = std::variant<param_prompt::Edit, param_prompt::Submit, param_prompt::Cancel>;

class ParamPromptView : public QWidget {
 public:
  using Send = std::function<void(ParamPromptMessage)>;
  explicit ParamPromptView(Send send, QWidget* parent = nullptr);

  void show_prompt(const package_plan::ParamPrompt& prompt);

 private:
  QWidget* build(const package_plan::ParamPrompt& prompt);

  Send send_;
  QVBoxLayout* holder_ = nullptr;
  QWidget* shown_ = nullptr;
  QLabel* error_ = nullptr;
  view_kit::Region<FormShape> region_;
  view_kit::Refreshers<package_plan::ParamPrompt> refresh_;
};

}  // namespace korvel::ui::automations_window::install
