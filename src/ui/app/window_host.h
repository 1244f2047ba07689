#pragma once

// One top-level window of the application. What it shows follows the state:
// the window's kind is known only once its "opened" message has been
// applied, and a change of kind makes its view anew from the table of views.

#include <memory>
#include <optional>

#include <QPalette>
#include <QString>
#include <QWidget>

#include "ui/app/korvel.h"
#include "ui/app/subscription.h"
#include "ui/app/window_look.h"
#include "ui/window_kit/task.h"

namespace korvel::ui::window {
class WindowTrackerFeed;
}

namespace korvel::ui::app {

class Application;
class WindowView;

class WindowHost : public QWidget {
 public:
  WindowHost(Application& app, WindowId id, const window_kit::WindowSettings& settings);
  ~WindowHost() override;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  [[nodiscard]] WindowId id() const { return id_; }
  window::WindowTrackerFeed& feed() { return *feed_; }

  void sync(const Korvel& state);
  // The window's own source in the subscription, or null when it lists
  // none; kept for a view made later.
  void listen(const Source* source);

  // Focus moves through the window's chain as Tab and Shift+Tab move it.
  void move_focus(bool next) { focusNextPrevChild(next); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild(WindowKind kind);

  Application& app_;
  WindowId id_;
  window::WindowTrackerFeed* feed_ = nullptr;
  std::unique_ptr<WindowView> view_;
  WindowKind kind_ = WindowKind::Unknown;
  std::optional<Source> source_;
  QString sheet_;
  QPalette palette_;
};

}  // namespace korvel::ui::app
