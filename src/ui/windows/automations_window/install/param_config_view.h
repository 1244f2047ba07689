#pragma once

// The "Settings" section of a package scene: an editor per declared
// parameter (a masked field for a secret text, with "Clear" once one is
// stored), the section's status line and "Save settings". Edits update the
// editors in place; only a change of shape builds them again.

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <QWidget>

#include "core/package_plan/param_config.h"
#include "ui/view_kit/refreshers.h"
#include "ui/view_kit/region.h"
#include "ui/windows/automations_window/install/param_value_editor_view.h"

class QLabel;
class QVBoxLayout;

namespace korvel::ui::automations_window::install {

namespace param_config {
struct Edit {
  std::string key;
  package_plan::param_values::ParamValueEdit edit;
};
struct Save {};
struct ClearSecret {
  std::string key;
};
}  // namespace param_config
using ParamConfigMessage = std::variant<param_config::Edit, param_config::Save, param_config::ClearSecret>;

class ParamConfigView : public QWidget {
 public:
  using Send = std::function<void(ParamConfigMessage)>;
  explicit ParamConfigView(Send send, QWidget* parent = nullptr);

  void show_config(const package_plan::ParamConfig& config);

 private:
  QWidget* build(const package_plan::ParamConfig& config);

  Send send_;
  QVBoxLayout* holder_ = nullptr;
  QWidget* shown_ = nullptr;
  QLabel* status_ = nullptr;
  view_kit::Region<FormShape> region_;
  view_kit::Refreshers<package_plan::ParamConfig> refresh_;
};

}  // namespace korvel::ui::automations_window::install
