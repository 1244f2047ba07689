/*
 * Covers the parent with one flat colour and turns presses on it into a callback. An event filter
 * on the parent keeps the layer at the parent's size.
 */
#include "ui/view_kit/backdrop.h"

#include <utility>

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace korvel::ui::view_kit {

Backdrop::Backdrop(QWidget* parent, QColor color, std::function<void()> pressed, bool any_button)
    : QWidget(parent), color_(color), pressed_(std::move(pressed)), any_button_(any_button) {
  if (parent != nullptr) {
    setGeometry(parent->rect());
    parent->installEventFilter(this);
  }
}

void Backdrop::mousePressEvent(QMouseEvent* event) {
  // Accepted for every button, even one that calls nothing, so the press does not propagate to the
  // parent.
  event->accept();
  if ((any_button_ || event->button() == Qt::LeftButton) && pressed_) pressed_();
}

void Backdrop::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), color_);
}

bool Backdrop::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

}  // namespace korvel::ui::view_kit
