#pragma once

// The connect dialog laid over a main window: a dimmed backdrop filling the
// window, whose press closes the dialog, around a frame with the "Connect"
// header and the dialog's own view. Presses inside the frame never reach the
// backdrop.

#include <functional>

#include "ui/components/connect/connect_view.h"
#include "ui/view_kit/backdrop.h"
#include "ui/windows/korvel_window/korvel_window.h"

namespace korvel::ui::korvel_window {

class ConnectOverlay : public view_kit::Backdrop {
 public:
  using Sink = std::function<void(Message)>;

  // Covers `parent` and follows its size.
  ConnectOverlay(Sink sink, QWidget* parent);

  void render(const connect::State& state);
  [[nodiscard]] connect::ConnectView& view() { return *view_; }

 private:
  Sink sink_;
  connect::ConnectView* view_ = nullptr;
};

}  // namespace korvel::ui::korvel_window
