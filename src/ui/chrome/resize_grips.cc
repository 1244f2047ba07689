/*
 * Builds the frame of resize grips round a window's content: a three by three grid whose top and
 * bottom strips span the full width, with the side strips and the content in the middle row. A
 * left press on a grip only calls the handler with that grip's direction; the resize itself is the
 * handler's work. Each corner direction has two grips, one in a horizontal and one in a vertical
 * strip, which together form an L round the corner.
 */
#include "ui/chrome/resize_grips.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QMouseEvent>

namespace korvel::ui::chrome::resize_grips {

namespace {

constexpr int kEdgeThickness = 6;
constexpr int kCornerLength = 16;  // along the top and bottom
constexpr int kCornerHeight = 10;  // down the sides

using D = window::ResizeEdge;

// One side: a corner, an edge that takes the rest, and another corner.
QWidget* side(Qt::Orientation orientation, Grip* first, Grip* edge, Grip* last) {
  // Parentless until the grid adopts it; the strip in turn becomes the parent of its three grips
  // as they are added.
  auto* strip = new QWidget;
  auto* layout = new QBoxLayout(orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom,
                                strip);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(first);
  // The only stretch in the strip: in one 800 pixels wide the edge gets 800 - 2 * 16 = 768.
  layout->addWidget(edge, 1);
  layout->addWidget(last);
  return strip;
}

}  // namespace

Qt::CursorShape corner_cursor(window::ResizeEdge direction) {
  // Any direction other than these two, a plain edge included, gets the falling diagonal.
  return direction == D::NorthEast || direction == D::SouthWest ? Qt::SizeBDiagCursor : Qt::SizeFDiagCursor;
}

Grip::Grip(window::ResizeEdge direction, Qt::CursorShape cursor, Handler handler, QWidget* parent)
    : QWidget(parent), direction_(direction), handler_(std::move(handler)) {
  setCursor(cursor);
}

void Grip::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && handler_) handler_(direction_);
  // Accepted for every button, so that no press on a grip travels on to the parent widget.
  event->accept();
}

Grip* corner(window::ResizeEdge direction, int width, int height, Handler handler, QWidget* parent) {
  auto* grip = new Grip(direction, corner_cursor(direction), std::move(handler), parent);
  grip->setFixedSize(width, height);
  return grip;
}

Grip* horizontal_edge(window::ResizeEdge direction, Handler handler, QWidget* parent) {
  auto* grip = new Grip(direction, Qt::SizeVerCursor, std::move(handler), parent);
  grip->setFixedHeight(kEdgeThickness);
  grip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return grip;
}

Grip* vertical_edge(window::ResizeEdge direction, Handler handler, QWidget* parent) {
  auto* grip = new Grip(direction, Qt::SizeHorCursor, std::move(handler), parent);
  grip->setFixedWidth(kEdgeThickness);
  grip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  return grip;
}

GripFrame::GripFrame(QWidget* content, Handler handler, QWidget* parent) : QWidget(parent) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  const auto h = handler;
  // The order is top, bottom, left, right; the grid calls below pick the strips by these indexes.
  sides_ = {
      side(Qt::Horizontal, corner(D::NorthWest, kCornerLength, kEdgeThickness, h), horizontal_edge(D::North, h),
           corner(D::NorthEast, kCornerLength, kEdgeThickness, h)),
      side(Qt::Horizontal, corner(D::SouthWest, kCornerLength, kEdgeThickness, h), horizontal_edge(D::South, h),
           corner(D::SouthEast, kCornerLength, kEdgeThickness, h)),
      side(Qt::Vertical, corner(D::NorthWest, kEdgeThickness, kCornerHeight, h), vertical_edge(D::West, h),
           corner(D::SouthWest, kEdgeThickness, kCornerHeight, h)),
      side(Qt::Vertical, corner(D::NorthEast, kEdgeThickness, kCornerHeight, h), vertical_edge(D::East, h),
           corner(D::SouthEast, kEdgeThickness, kCornerHeight, h)),
  };
  grid->addWidget(sides_[0], 0, 0, 1, 3);
  grid->addWidget(sides_[2], 1, 0);
  grid->addWidget(content, 1, 1);
  grid->addWidget(sides_[3], 1, 2);
  grid->addWidget(sides_[1], 2, 0, 1, 3);
  // Only the middle cell stretches, so extra room goes to the content and the grips keep their
  // thickness.
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(1, 1);
}

void GripFrame::set_maximized(bool maximized) {
  // The grid gives hidden strips no room, so the content then reaches the frame's edges.
  for (QWidget* s : sides_) s->setVisible(!maximized);
}

}  // namespace korvel::ui::chrome::resize_grips
