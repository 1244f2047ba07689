#pragma once

// Where the window shows an install under way, above the open scene:
// "Working…" while the registry answers, the resolution's error, then the
// consent prompt (which takes the scene's place) and the parameter prompts
// one after another. The prompts' own messages become the window's.

#include <functional>

#include <QWidget>

#include "ui/windows/automations_window/state.h"

class QLabel;

namespace korvel::ui::automations_window::install {
class ConsentPromptView;
class ParamPromptView;

class InstallArea : public QWidget {
 public:
  using Sink = std::function<void(Message)>;
  explicit InstallArea(Sink sink, QWidget* parent = nullptr);

  void sync(const State& window);
  // The consent prompt stands in place of the scene.
  static bool covers_scene(const State& window) { return window.install.consent.has_value(); }

 private:
  Sink sink_;
  QLabel* working_ = nullptr;
  QLabel* error_ = nullptr;
  install::ConsentPromptView* consent_ = nullptr;
  install::ParamPromptView* prompt_ = nullptr;
};

}  // namespace korvel::ui::automations_window::install
