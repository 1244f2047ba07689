/*
 * Lays rows out as running tops in one vector and answers painting and pointer events from it by
 * binary search. set_rows rebuilds the tops and drops the hover and press state; painting visits
 * the rows in the exposed rectangle and hands each to the owner's callback. Mouse events turn a
 * point into a row, ask the owner whether it reacts, and repaint just the rows whose look changed.
 */
#include "ui/view_kit/row_list.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace korvel::ui::view_kit {

RowList::RowList(Paint paint, Press press, Pressable pressable, QWidget* parent)
    : QWidget(parent), paint_(std::move(paint)), press_(std::move(press)), pressable_(std::move(pressable)) {
  // Without tracking, Qt sends move events only while a button is held, and hover would not follow
  // the pointer.
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void RowList::set_rows(std::vector<int> heights, int spacing) {
  spacing_ = spacing;
  std::vector<int> tops;
  tops.reserve(heights.size() + 1);
  int y = 0;
  for (std::size_t i = 0; i < heights.size(); ++i) {
    tops.push_back(y);
    // Heights 20 and 30 with spacing 4 give tops 0, 24 and 54: a gap counts towards the row above
    // it, and none follows the last row.
    y += heights[i] + (i + 1 < heights.size() ? spacing : 0);
  }
  if (!heights.empty()) tops.push_back(y);
  // The first test settles the case where one list is empty, so back() is called only when both
  // have elements.
  const bool resized = tops.empty() != tops_.empty() || (!tops.empty() && tops.back() != tops_.back());
  tops_ = std::move(tops);
  // A row under the pointer may be another row now.
  hovered_.reset();
  pressed_.reset();
  if (resized) {
    // A widget is at most 16,777,215 px high: a list past it stops there.
    setFixedHeight(std::min(total_height(), QWIDGETSIZE_MAX));
    updateGeometry();
  }
  update();
}

void RowList::refresh() { update(); }

int RowList::total_height() const { return tops_.empty() ? 0 : tops_.back(); }

QRect RowList::row_rect(std::size_t index) const {
  if (index >= size()) return {};
  const int top = tops_[index];
  // Takes off the gap counted in tops_: with tops 0, 24, 54 and spacing 4, row 0 ends at 20 and
  // row 1 at 54.
  const int bottom = tops_[index + 1] - (index + 1 < size() ? spacing_ : 0);
  return {0, top, width(), bottom - top};
}

std::optional<std::size_t> RowList::row_at(QPoint at) const {
  if (size() == 0 || at.y() < 0 || at.y() >= total_height() || at.x() < 0 || at.x() >= width()) return std::nullopt;
  // Finds the first top beyond y, one past the row wanted: with tops 0, 24, 54, y = 30 finds
  // position 2, hence row 1. The range check above keeps the result between the first and last
  // elements.
  const auto after = std::upper_bound(tops_.begin(), tops_.end(), at.y());
  const auto index = static_cast<std::size_t>(after - tops_.begin()) - 1;
  // The gap between two rows belongs to neither.
  if (!row_rect(index).contains(at)) return std::nullopt;
  return index;
}

std::pair<std::size_t, std::size_t> RowList::rows_in(const QRect& area) const {
  if (size() == 0) return {0, 0};
  // The closing bottom is left out of both searches, so the end never passes size(). With tops 0,
  // 24, 54, an area from y 10 to 25 gives [0, 2).
  const auto first = std::upper_bound(tops_.begin(), tops_.end() - 1, area.top());
  const auto last = std::upper_bound(tops_.begin(), tops_.end() - 1, area.bottom());
  const auto from = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, first - tops_.begin() - 1));
  return {from, static_cast<std::size_t>(last - tops_.begin())};
}

QSize RowList::sizeHint() const { return {0, std::min(total_height(), QWIDGETSIZE_MAX)}; }
QSize RowList::minimumSizeHint() const { return sizeHint(); }

void RowList::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // Only the rows in the part being repainted: a scroll area's viewport
  // asks for what it shows.
  const auto [first, last] = rows_in(event->rect());
  for (std::size_t i = first; i < last; ++i) {
    painter.save();
    paint_(painter, row_rect(i), i, RowState{hovered_ == i, pressed_ == i});
    painter.restore();
  }
}

void RowList::mouseMoveEvent(QMouseEvent* event) {
  auto row = row_at(event->position().toPoint());
  // A row that does not react counts as none, so moving onto it clears the hover look and the hand
  // cursor.
  if (row && !pressable_(*row)) row.reset();
  set_hovered(row);
  QWidget::mouseMoveEvent(event);
}

void RowList::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  auto row = row_at(event->position().toPoint());
  if (row && !pressable_(*row)) row.reset();
  const auto before = pressed_;
  pressed_ = row;
  repaint_row(before);
  repaint_row(pressed_);
  event->accept();
}

void RowList::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  // Cleared whether or not a click follows, so a release elsewhere also ends the pressed look.
  const auto was = pressed_;
  pressed_.reset();
  repaint_row(was);
  const auto at = event->position().toPoint();
  if (was && row_at(at) == was) {
    const QRect rect = row_rect(*was);
    // The owner may change the rows from here.
    press_(*was, at - rect.topLeft());
  }
  event->accept();
}

void RowList::leaveEvent(QEvent* event) {
  set_hovered(std::nullopt);
  QWidget::leaveEvent(event);
}

void RowList::set_hovered(std::optional<std::size_t> row) {
  if (row == hovered_) return;
  const auto before = hovered_;
  hovered_ = row;
  repaint_row(before);
  repaint_row(hovered_);
  if (hovered_) {
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
  }
}

void RowList::repaint_row(std::optional<std::size_t> row) {
  if (row && *row < size()) update(row_rect(*row));
}

}  // namespace korvel::ui::view_kit
