#pragma once

// Widgets laid out one under another or side by side, without margins
// unless asked for.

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

// An empty widget laid out as a column (`margin` on every side) or a row
// (`margin_v` above and below, `margin_h` left and right), its children
// `spacing` apart; `vlayout`/`hlayout` give back the layout of one.
QWidget* vbox(int spacing, int margin = 0);
QWidget* hbox(int spacing, int margin_v = 0, int margin_h = 0);
QVBoxLayout* vlayout(QWidget* box);
QHBoxLayout* hlayout(QWidget* box);

// The same, handing out the layout at once.
QWidget* column_box(QVBoxLayout*& layout, int spacing);
QWidget* row_box(QHBoxLayout*& layout, int spacing);

}  // namespace korvel::ui::view_kit
