#pragma once

#include <cstdint>
#include <functional>

#include <QWidget>

class QGridLayout;

// Invisible areas along the edges and corners of a borderless main window
// that start an interactive resize.
namespace korvel::ui::chrome::resize_grips {

enum class ResizeDirection : std::uint8_t { North, South, East, West, NorthEast, NorthWest, SouthEast, SouthWest };

using Handler = std::function<void(ResizeDirection)>;

// The pointer shape of a corner grip: the rising diagonal for North-East
// and South-West, the falling one for North-West and South-East.
[[nodiscard]] Qt::CursorShape corner_cursor(ResizeDirection direction);

class Grip : public QWidget {
 public:
  Grip(ResizeDirection direction, Qt::CursorShape cursor, Handler handler, QWidget* parent = nullptr);
  [[nodiscard]] ResizeDirection direction() const { return direction_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  ResizeDirection direction_;
  Handler handler_;
};

[[nodiscard]] Grip* corner(ResizeDirection direction, int width, int height, Handler handler,
                           QWidget* parent = nullptr);
// The full width by 6 pixels.
[[nodiscard]] Grip* horizontal_edge(ResizeDirection direction, Handler handler, QWidget* parent = nullptr);
// 6 pixels by the full height.
[[nodiscard]] Grip* vertical_edge(ResizeDirection direction, Handler handler, QWidget* parent = nullptr);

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
