#pragma once

// The card that announces a newer version, over the whole window on a
// dimmed backdrop; a press on the backdrop means "Remind me later".

#include <functional>

#include "ui/view_kit/backdrop.h"
#include "ui/windows/korvel_window/korvel_window.h"

class QLabel;

namespace korvel::ui::korvel_window {

class UpdateCard : public view_kit::Backdrop {
 public:
  using Sink = std::function<void(Message)>;
  UpdateCard(Sink sink, QWidget* parent);

  void set_version(const std::string& version);

 private:
  Sink sink_;
  QLabel* ready_ = nullptr;
};

}  // namespace korvel::ui::korvel_window
