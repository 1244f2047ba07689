#pragma once

#include <functional>

#include <QWidget>

#include "ui/window/resize_edge.h"

class QGridLayout;

// Invisible areas along the edges and corners of a borderless main window
// that start an interactive resize.
namespace korvel::ui::chrome::resize_grips {

using Handler = std::function<void(window::ResizeEdge)>;

// The pointer shape of a corner grip: the rising diagonal for North-East
// and South-West, the falling one for North-West and South-East.
[[nodiscard]] Qt::CursorShape corner_cursor(window::ResizeEdge direction);

class Grip : public QWidget {
 public:
  Grip(window::ResizeEdge direction, Qt::CursorShape cursor, Handler handler, QWidget* parent = nullptr);
  [[nodiscard]] window::ResizeEdge direction() const { return direction_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  window::ResizeEdge direction_;
  Handler handler_;
};

[[nodiscard]] Grip* corner(window::ResizeEdge direction, int width, int height, Handler handler,
                           QWidget* parent = nullptr);
// The full width by 6 pixels.
[[nodiscard]] Grip* horizontal_edge(window::ResizeEdge direction, Handler handler, QWidget* parent = nullptr);
// 6 pixels by the full height.
[[nodiscard]] Grip* vertical_edge(window::ResizeEdge direction, Handler handler, QWidget* parent = nullptr);

// Frames a window's content with grips on every side; they show only while
// the window is not maximised.
class GripFrame : public QWidget {
 public:
  GripFrame(QWidget* content, Handler handler, QWidget* parent = nullptr);
  void set_maximized(bool maximized);

 private:
  std::vector<QWidget*> sides_;
};

}  // namespace korvel::ui::chrome::resize_grips
