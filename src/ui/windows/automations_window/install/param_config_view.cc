/*
 * Shows a package's settings and keeps the editors alive while their values change. show_config()
 * reduces the config to a FormShape; if region_ finds that changed, build() makes the section
 * anew, otherwise the refreshers collected by the last build put the new values into the existing
 * widgets. Edits, saves and clears go out through send_, and the view changes no config itself.
 */
#include "ui/windows/automations_window/install/param_config_view.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "theme/builtins.h"
#include "theme/qt_style.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/view_kit/layout.h"
#include "ui/view_kit/text.h"
#include "ui/windows/automations_window/install/install_look_view.h"
#include "ui/windows/automations_window/install/param_editors.h"

namespace korvel::ui::automations_window::install {
namespace {

namespace pv = package_plan::param_values;
using view_kit::qt;

// Holds what build() fixes and a refresh cannot change. `stored` is part of it because the
// placeholder and the "Clear" action depend on it: storing a first secret turns it from false to
// true and so calls for a rebuild. A parameter without a value still takes a slot, as nullopt, so
// the entries stay in step with `params`.
FormShape config_shape(const package_plan::ParamConfig& config) {
  FormShape shape{config.spec, {}};
  for (const auto& param : config.params) {
    if (pv::is_secret_text(param)) {
      shape.params.push_back(EditorShape{.key = param.key,
                                         .secret = true,
                                         .stored = config.stored_secrets.contains(param.key)});
      continue;
    }
    const auto state = config.values.find(param.key);
    shape.params.push_back(state != config.values.end() ? std::optional(editor_shape(param, state->second))
                                                        : std::nullopt);
  }
  return shape;
}

// An error wins over `saved`; with neither, the text is empty and the label is hidden so that it
// takes no room.
void set_status(QLabel* status, const package_plan::ParamConfig& config) {
  const auto& t = view_kit::dialog_theme();
  const theme::Color color = config.error ? t.danger : theme::mix(t.accent, theme::kWhite, 0.45F);
  status->setStyleSheet(QString("color: %1;").arg(theme::to_qcolor(color).name(QColor::HexArgb)));
  const QString text = config.error ? qt(*config.error) : config.saved ? QStringLiteral("Saved.") : QString();
  view_kit::set_live_text(status, text);
  status->setVisible(!text.isEmpty());
}

}  // namespace

ParamConfigView::ParamConfigView(Send send, QWidget* parent) : QWidget(parent), send_(std::move(send)) {
  holder_ = new QVBoxLayout(this);
  holder_->setContentsMargins(0, 0, 0, 0);
}

void ParamConfigView::show_config(const package_plan::ParamConfig& config) {
  const bool rebuilt = region_.update(config_shape(config), [&] { view_kit::replace_widget(holder_, shown_, build(config)); });
  // build() has already used this config, so the refreshers have nothing to add.
  if (rebuilt) return;
  refresh_.run(config);
}

QWidget* ParamConfigView::build(const package_plan::ParamConfig& config) {
  // The old refreshers update the editors being replaced, so they must go before new ones are
  // added below.
  refresh_.clear();
  QVBoxLayout* layout = nullptr;
  QWidget* body = view_kit::column_box(layout, 10);
  layout->addWidget(label(QStringLiteral("Values this package reads at runtime. Required ones must be set for it to load."),
                          12, TextStyle::Secondary));
  // The first callback binds each editor to its key by value, since the sender is used long after
  // the loop over the parameters ends.
  add_param_editors(
      layout, config,
      [this](const std::string& key) -> SendEdit {
        return [this, key](pv::ParamValueEdit edit) { send_(param_config::Edit{key, std::move(edit)}); };
      },
      [&](const Param& param, const ParamValueState* state, SendEdit send) {
        const bool stored = config.stored_secrets.contains(param.key);
        // Stays empty when no secret is stored, which tells the row that there is nothing to
        // clear.
        std::function<void()> clear;
        if (stored) clear = [this, key = param.key] { send_(param_config::ClearSecret{key}); };
        return secret_field_row(param, state,
                                stored ? QString::fromUtf8("set — leave blank to keep") : QStringLiteral("secret value"),
                                std::move(send), std::move(clear));
      },
      refresh_);
  status_ = label({}, 12);
  status_->setObjectName(QStringLiteral("paramConfigStatus"));
  layout->addWidget(status_);
  // Needed here because show_config() skips the refreshers after a rebuild; the one added next
  // serves later configs.
  set_status(status_, config);
  refresh_.push_back([this](const package_plan::ParamConfig& c) { set_status(status_, c); });
  auto* buttons = new QWidget;
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  row->addWidget(view_kit::button(QStringLiteral("Save settings"), &theme::builtins::button::primary, {5, 10, 5, 10},
                                  [this] { send_(param_config::Save{}); }, 12, QStringLiteral("paramConfigSave")));
  layout->addWidget(buttons);

  QVBoxLayout* outer = nullptr;
  QWidget* section = view_kit::column_box(outer, 8);
  outer->addWidget(label(QStringLiteral("SETTINGS"), 11, TextStyle::Faint));
  outer->addWidget(panel(body, 16));
  return section;
}

}  // namespace korvel::ui::automations_window::install
