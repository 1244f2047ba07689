#pragma once

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QWidget>

#include "ui/prefs/terminal_prefs.h"
#include "ui/qt_app.h"
#include "ui/terminal/terminal_pane.h"

namespace korvel::ui::testing {

inline void send_mouse(QWidget* widget, QEvent::Type type, QPointF pos, Qt::KeyboardModifiers mods = {}) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, mods);
  QApplication::sendEvent(widget, &event);
}

inline void click(QWidget* widget, QPointF pos, Qt::KeyboardModifiers mods = {}) {
  send_mouse(widget, QEvent::MouseButtonPress, pos, mods);
  send_mouse(widget, QEvent::MouseButtonRelease, pos, mods);
}

// Geometry of the default preferences: 16-pixel text in 20-pixel rows of a
// monospace font.
struct PaneGeometry {
  double char_width;
  double line_height;

  static PaneGeometry current() {
    test::qt_app();
    const auto prefs = prefs::current();
    return {QFontMetricsF(terminal_font(*prefs)).horizontalAdvance(QLatin1Char('0')), prefs->line_height};
  }
  // Middle of character `column` on the row whose bottom is `row_bottom`,
  // measured inside the pane's margin: row bottoms count from the pane's
  // content bottom (its height less the margin), columns from its left
  // margin.
  QPointF at(int column, double row_bottom) const {
    return QPointF(TerminalPane::kPadding + (column + 0.5) * char_width,
                   row_bottom - TerminalPane::kPadding - line_height / 2);
  }
};

}  // namespace korvel::ui::testing
