/*
 * Builds the settings prompt as one column and keeps it in step with the model. show_prompt
 * compares the prompt's shape with the last one: a new shape goes through build, which also
 * refills the refreshers, while an equal shape only runs them. User input leaves as messages
 * through send_, and the resulting state is expected back through show_prompt.
 */
#include "ui/windows/automations_window/install/param_prompt_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "theme/builtins.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/layout.h"
#include "ui/view_kit/text.h"
#include "ui/windows/automations_window/install/install_look_view.h"
#include "ui/windows/automations_window/install/param_editors.h"

namespace korvel::ui::automations_window::install {
namespace {

namespace pv = package_plan::param_values;
using view_kit::qt;

// Collects what decides the set of widgets and leaves the values out, so typing in a field keeps
// the result equal. A parameter that gains a value, or a list that gains an item, makes it differ.
FormShape prompt_shape(const package_plan::ParamPrompt& prompt) {
  FormShape shape{prompt.spec, {}};
  for (const auto& param : prompt.params) {
    const auto state = prompt.values.find(param.key);
    if (state == prompt.values.end()) {
      shape.params.emplace_back();
    } else if (pv::is_secret_text(param)) {
      // `kind` stays 0 here, so a secret's shape doesn't follow the kind of its state.
      shape.params.push_back(EditorShape{.key = param.key, .secret = true});
    } else {
      shape.params.push_back(editor_shape(param, state->second));
    }
  }
  return shape;
}

}  // namespace

ParamPromptView::ParamPromptView(Send send, QWidget* parent) : QWidget(parent), send_(std::move(send)) {
  holder_ = new QVBoxLayout(this);
  holder_->setContentsMargins(0, 0, 0, 0);
}

void ParamPromptView::show_prompt(const package_plan::ParamPrompt& prompt) {
  const bool rebuilt = region_.update(prompt_shape(prompt), [&] { view_kit::replace_widget(holder_, shown_, build(prompt)); });
  if (rebuilt) return;
  refresh_.run(prompt);
}

QWidget* ParamPromptView::build(const package_plan::ParamPrompt& prompt) {
  // The old refreshers belong to the widgets being replaced, so they must go before new ones are
  // added.
  refresh_.clear();
  QVBoxLayout* layout = nullptr;
  QWidget* column = view_kit::column_box(layout, 8);
  layout->addWidget(label(qt("Configure " + prompt.name + " v" + prompt.version), 14));
  layout->addWidget(
      label(QStringLiteral("Required settings (the package won't load until these are filled):"), 12, TextStyle::Secondary));
  add_param_editors(
      layout, prompt,
      [this](const std::string& key) -> SendEdit {
        // Captures a copy of `key`, as the control outlives this call.
        return [this, key](pv::ParamValueEdit edit) { send_(param_prompt::Edit{key, std::move(edit)}); };
      },
      [](const Param& param, const ParamValueState* state, SendEdit send) {
        // No clear function is given, so the row gets no "Clear" button.
        return secret_field_row(param, state, QStringLiteral("secret value"), std::move(send));
      },
      refresh_);
  error_ = label({}, 12, TextStyle::Danger);
  error_->setObjectName(QStringLiteral("paramPromptError"));
  layout->addWidget(error_);
  auto set_error = [this](const package_plan::ParamPrompt& p) {
    error_->setVisible(p.error.has_value());
    view_kit::set_live_text(error_, p.error ? qt(*p.error) : QString());
  };
  // Runs only once the label is in the layout: showing a widget without a parent would open it as
  // a window.
  set_error(prompt);
  refresh_.push_back(set_error);

  QHBoxLayout* row = nullptr;
  QWidget* buttons = view_kit::row_box(row, 8);
  row->addStretch(1);
  row->addWidget(view_kit::button(QStringLiteral("Cancel"), &theme::builtins::button::secondary, {5, 10, 5, 10},
                                  [this] { send_(param_prompt::Cancel{}); }, 12, QStringLiteral("paramPromptCancel")));
  row->addWidget(view_kit::button(QStringLiteral("Save"), &theme::builtins::button::primary, {5, 10, 5, 10},
                                  [this] { send_(param_prompt::Submit{}); }, 12, QStringLiteral("paramPromptSave")));
  layout->addWidget(buttons);
  return card(column, 12);
}

}  // namespace korvel::ui::automations_window::install
