#pragma once

// The views of the Automations, map editor and settings windows, each in a
// file of its own so that each parses only its own window; the table of
// window_views.cc makes them. Private to those files.

#include <functional>
#include <memory>
#include <utility>

#include <QEvent>
#include <QObject>
#include <QWidget>

#include "ui/app/window_views.h"

namespace korvel::ui::app {

// Watches one widget's events while it exists; `handle` returns true for an
// event it has taken.
class EventListener : public QObject {
 public:
  EventListener(QWidget* watched, std::function<bool(QEvent&)> handle) : handle_(std::move(handle)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override { return handle_(*event); }

 private:
  std::function<bool(QEvent&)> handle_;
};

[[nodiscard]] std::unique_ptr<WindowView> make_automations_view(ViewContext context);
[[nodiscard]] std::unique_ptr<WindowView> make_map_editor_view(ViewContext context);
[[nodiscard]] std::unique_ptr<WindowView> make_settings_view(ViewContext context);

}  // namespace korvel::ui::app
