/*
 * Builds plain QWidget containers around a fresh column or row layout. The filled builders go
 * through box and then add the given widgets, which Qt reparents to the container; the empty ones
 * leave the filling to the caller, who reaches the layout through the returned widget or the
 * reference. Each container comes back without a parent, so the caller has to place it in a layout
 * or delete it.
 */
#include "ui/view_kit/layout.h"

namespace korvel::ui::view_kit {

QWidget* box(QBoxLayout* layout, int spacing) {
  auto* widget = new QWidget;
  widget->setLayout(layout);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return widget;
}

QWidget* column(std::initializer_list<QWidget*> widgets, int spacing) {
  auto* layout = new QVBoxLayout;
  QWidget* w = box(layout, spacing);
  for (QWidget* child : widgets) layout->addWidget(child);
  return w;
}

QWidget* row(std::initializer_list<QWidget*> widgets, int spacing, bool stretch_after) {
  auto* layout = new QHBoxLayout;
  QWidget* w = box(layout, spacing);
  for (QWidget* child : widgets) layout->addWidget(child, 0, Qt::AlignVCenter);
  if (stretch_after) layout->addStretch(1);
  return w;
}

QWidget* vbox(int spacing, int margin) {
  auto* w = new QWidget;
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(margin, margin, margin, margin);
  l->setSpacing(spacing);
  return w;
}

QWidget* hbox(int spacing, int margin_v, int margin_h) {
  auto* w = new QWidget;
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(margin_h, margin_v, margin_h, margin_v);
  l->setSpacing(spacing);
  return w;
}

// The cast is unchecked, so the widget must carry the matching layout kind, as one from vbox or
// column does.
QVBoxLayout* vlayout(QWidget* box) { return static_cast<QVBoxLayout*>(box->layout()); }
QHBoxLayout* hlayout(QWidget* box) { return static_cast<QHBoxLayout*>(box->layout()); }

QWidget* column_box(QVBoxLayout*& layout, int spacing) {
  QWidget* w = vbox(spacing);
  layout = vlayout(w);
  return w;
}

QWidget* row_box(QHBoxLayout*& layout, int spacing) {
  QWidget* w = hbox(spacing);
  layout = hlayout(w);
  return w;
}

}  // namespace korvel::ui::view_kit
