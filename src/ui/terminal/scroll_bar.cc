/*
 * Turns a value range into a thumb rectangle, and drags of that rectangle back into values.
 * set_values stores the range and recomputes thumb_, which painting, hovering and pressing share.
 * A drag hands a value to the handler without touching value_, so the thumb moves once the owner
 * answers with a new set_values call.
 */
#include "ui/terminal/scroll_bar.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace korvel::ui {

ScrollBar::ScrollBar(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setFixedWidth(kWidth);
}

void ScrollBar::set_values(float min, float max, float page, float value) {
  min_ = min;
  max_ = max;
  page_ = page;
  value_ = value;
  layout_thumb();
}

void ScrollBar::layout_thumb() {
  const float t = static_cast<float>(height());
  const float range = std::max(max_ - min_, 1.0F);
  const float length = std::clamp(page_ / range, 0.0F, 1.0F);
  const float position = std::clamp((value_ - min_) / range, 0.0F, 1.0F);
  const float thumb_height = std::max(length * t, std::min(t, 32.0F));
  // For a range of 0 to 100, page 25, value 50 and height 200, the thumb is 50 high with its top
  // at 0.5 * (200 - 50) = 75.
  thumb_ = QRectF(0, position * (t - thumb_height), kWidth, thumb_height);
  update();
}

void ScrollBar::resizeEvent(QResizeEvent*) { layout_thumb(); }

void ScrollBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(thumb_, 3, 3);
  painter.fillPath(path, QColor::fromRgbF(1, 1, 1, hovered_ || dragging_ ? 0.2F : 0.1F));
}

void ScrollBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !thumb_.contains(event->position())) return event->ignore();
  dragging_ = true;
  grab_offset_ = static_cast<float>(event->position().y() - thumb_.top());
  event->accept();
}

void ScrollBar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !dragging_) return event->ignore();
  dragging_ = false;
  update();
  event->accept();
}

void ScrollBar::mouseMoveEvent(QMouseEvent* event) {
  const bool over = thumb_.contains(event->position());
  if (over != hovered_) {
    hovered_ = over;
    update();
  }
  if (!dragging_) return event->ignore();
  event->accept();
  if (!on_scroll_) return;
  // The inverse of layout_thumb: a top at 75 of 150 free pixels in a range of 0 to 100 gives 50.
  // Without free travel p is 0 and min_ is reported.
  const float free = static_cast<float>(height() - thumb_.height());
  const float p = std::clamp(static_cast<float>(event->position().y()) - grab_offset_, 0.0F, std::max(free, 0.0F));
  on_scroll_(min_ + (max_ - min_) * p / std::max(free, 1.0F));
}

void ScrollBar::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

}  // namespace korvel::ui
