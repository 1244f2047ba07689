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

}  // namespace korvel::ui::view_kit
