#pragma once

// Widgets laid out one under another or side by side, without margins.

#include <initializer_list>

#include <QBoxLayout>
#include <QWidget>

namespace korvel::ui::view_kit {

// A widget laid out by `layout`, its children `spacing` pixels apart.
QWidget* box(QBoxLayout* layout, int spacing);
// Widgets one under another, or side by side (vertically centred and ended
// by a stretch unless `stretch_after` is false), `spacing` pixels apart.
QWidget* column(std::initializer_list<QWidget*> widgets, int spacing);
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing, bool stretch_after = true);

}  // namespace korvel::ui::view_kit
