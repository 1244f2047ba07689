/*
 * Lays widgets out in a row that wraps onto further lines when the width runs out. One pure
 * function computes the positions and total size from the items' size hints; the layout calls it
 * for its preferred size, its height at a width and the final geometry, so measuring and placing
 * agree. Nothing is cached: each query measures the items again.
 */
#include "ui/chrome/wrap_row.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvel::ui::chrome {

WrapPlacement place_wrap_row(const std::vector<QSizeF>& sizes, qreal max_width, qreal spacing, qreal line_spacing) {
  WrapPlacement placement{{}, QSizeF(0, 0)};
  placement.positions.reserve(sizes.size());
  qreal x = 0;
  qreal y = 0;
  qreal line_height = 0;
  qreal widest = 0;
  for (const QSizeF& size : sizes) {
    // The first item on a line never wraps, so one wider than the limit overhangs instead of
    // leaving an empty line. With widths of 40, spacing 10 and a limit of 100, the second item
    // ends at 90 and stays; the third would start at 100 and wraps.
    if (x > 0 && x + size.width() > max_width) {
      y += line_height + line_spacing;
      x = 0;
      line_height = 0;
    }
    placement.positions.emplace_back(x, y);
    widest = std::max(widest, x + size.width());
    line_height = std::max(line_height, size.height());
    x += size.width() + spacing;
  }
  // The last line's height is still missing from y, so it is added here. An overhanging item does
  // not widen the reported size.
  if (!sizes.empty()) placement.size = QSizeF(std::min(widest, max_width), y + line_height);
  return placement;
}

WrapRowLayout::WrapRowLayout(qreal spacing, qreal line_spacing, QWidget* parent)
    : QLayout(parent), spacing_(spacing), line_spacing_(line_spacing) {
  setContentsMargins(0, 0, 0, 0);
}

WrapRowLayout::~WrapRowLayout() {
  // The layout owns its items, but deleting a widget's item leaves the widget to its parent.
  for (QLayoutItem* item : items_) delete item;
}

void WrapRowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* WrapRowLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* WrapRowLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<std::size_t>(index)];
  // The item now belongs to the caller, and later items move down one index.
  items_.erase(items_.begin() + index);
  return item;
}

WrapPlacement WrapRowLayout::place(qreal width) const {
  std::vector<QSizeF> sizes;
  sizes.reserve(items_.size());
  for (const QLayoutItem* item : items_) sizes.emplace_back(item->sizeHint());
  return place_wrap_row(sizes, width, spacing_, line_spacing_);
}

QSize WrapRowLayout::sizeHint() const {
  // Unbounded width: everything on one line.
  const QSizeF size = place(std::numeric_limits<qreal>::max()).size;
  // Rounded up, so that a fractional size is not cut short.
  return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
}

QSize WrapRowLayout::minimumSize() const {
  QSize widest;
  for (const QLayoutItem* item : items_) widest = widest.expandedTo(item->minimumSize());
  // As wide as the widest single item's minimum, and as high as the wrapped lines are at that
  // width.
  return {widest.width(), heightForWidth(widest.width())};
}

int WrapRowLayout::heightForWidth(int width) const {
  return static_cast<int>(std::ceil(place(width).size.height()));
}

void WrapRowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const WrapPlacement placement = place(rect.width());
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // Positions are relative to the row's own corner, so they are shifted to where the layout
    // sits.
    const QPointF at = placement.positions[i] + rect.topLeft();
    items_[i]->setGeometry(QRect(at.toPoint(), items_[i]->sizeHint()));
  }
}

WrapRow::WrapRow(qreal spacing, qreal line_spacing, QWidget* parent)
    : QWidget(parent), layout_(new WrapRowLayout(spacing, line_spacing, this)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// Adding to the layout makes this row the child's parent, and so its owner.
void WrapRow::add(QWidget* child) { layout_->addWidget(child); }

}  // namespace korvel::ui::chrome
