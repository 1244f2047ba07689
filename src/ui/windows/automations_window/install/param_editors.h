#pragma once

// The editors of a package's parameters, as both the install prompt and
// the package's "Settings" section show them: one per parameter with a
// value, or per secret text, whose masked row the caller makes.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QVBoxLayout>

#include "ui/view_kit/refreshers.h"
#include "ui/windows/automations_window/install/param_value_editor_view.h"

namespace korvel::ui::automations_window::install {

// `Values` is a ParamConfig or a ParamPrompt: its `params` in order and
// their `values` by key. Each refresh the editors need goes into
// `refresh`, and reads its parameter's value from the later one it gets.
template <class Values>
void add_param_editors(QVBoxLayout* layout, const Values& source,
                       const std::function<SendEdit(const std::string&)>& edits,
                       const std::function<Editor(const Param&, const ParamValueState*, SendEdit)>& secret_row,
                       view_kit::Refreshers<Values>& refresh) {
  for (const auto& param : source.params) {
    const auto found = source.values.find(param.key);
    const ParamValueState* state = found == source.values.end() ? nullptr : &found->second;
    SendEdit send = edits(param.key);
    Editor editor;
    if (package_plan::param_values::is_secret_text(param)) {
      editor = secret_row(param, state, std::move(send));
    } else if (state) {
      editor = param_value_editor(param, *state, std::move(send));
    } else {
      continue;
    }
    layout->addWidget(editor.widget);
    if (editor.refresh) {
      refresh.push_back([key = param.key, update = std::move(editor.refresh)](const Values& later) {
        if (auto s = later.values.find(key); s != later.values.end()) update(s->second);
      });
    }
  }
}

}  // namespace korvel::ui::automations_window::install
