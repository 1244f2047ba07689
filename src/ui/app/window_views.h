#pragma once

// What a top-level window shows, by its kind: one view interface for every
// kind, the views made from one table, so the window host never asks which
// kind it holds.

#include <functional>
#include <memory>

#include "theme/theme.h"
#include "ui/app/korvel.h"
#include "ui/app/message.h"
#include "ui/app/subscription.h"
#include "ui/app/window_look.h"

class QWidget;

namespace korvel::ui::app {

// What a view is given by its window.
struct ViewContext {
  WindowId window = 0;
  // The top-level widget whose events the view's listeners watch.
  QWidget* host = nullptr;
  // Where the window's messages go.
  std::function<void(Message)> post;
};

class WindowView {
 public:
  virtual ~WindowView() = default;

  // The widget that fills the window; the view owns it.
  [[nodiscard]] virtual QWidget* widget() const = 0;
  // Brings the widgets in line with the state, in the window's theme.
  virtual void sync(const Korvel& state, const theme::Theme& look) = 0;
  // The window's own source in the subscription, or null when it lists
  // none: the view's event listeners run as the source says and stop
  // without one.
  virtual void listen(const Source* source) = 0;
  // Whether this window's first paint is the one the start-up waits for.
  [[nodiscard]] virtual bool marks_first_paint() const = 0;
  // Asked when the user closes the window: true keeps it open, the view
  // having asked its own question (unsaved edits); the window closes
  // itself once that is answered.
  [[nodiscard]] virtual bool holds_close() { return false; }
};

[[nodiscard]] std::unique_ptr<WindowView> make_window_view(WindowKind kind, ViewContext context);

}  // namespace korvel::ui::app
