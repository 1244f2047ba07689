/*
 * Builds the labels and buttons that the window's views are put together from, coloured from the
 * one theme that `look` returns. The two text functions differ in how they make the label and then
 * share `dimmed` for the colour. The buttons come from `view_kit::button`; those with richer
 * content get a layout of their own inside the button.
 */
#include "ui/windows/map_editor_window/view/parts.h"

#include <fmt/format.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/builtins.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/css.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/view_kit/text.h"

namespace korvel::ui::map_editor_window::view {

const theme::Theme& look() { return view_kit::dialog_theme(); }

namespace {

// Scales the theme colour's alpha instead of using a widget effect, and returns the same label so
// that calls can be nested.
QLabel* dimmed(QLabel* label, float opacity) {
  label->setStyleSheet(QString::fromStdString(
      fmt::format("color: {}; background: transparent;", view_kit::css(look().text.scale_alpha(opacity)))));
  return label;
}

}  // namespace

QLabel* dim_text(const QString& text, int size, float opacity) {
  QLabel* label = view_kit::text(text, size);
  label->setWordWrap(false);
  return dimmed(label, opacity);
}

QLabel* dim_line(const QString& text, int size, float opacity) {
  return dimmed(view_kit::single_line(text, size), opacity);
}

QPushButton* glyph_button(char16_t code, int size, const QString& tooltip, std::function<void()> pressed,
                          bool selected) {
  // Read before `pressed` is moved from below, since a moved-from function no longer tells whether
  // it held anything.
  const bool enabled = static_cast<bool>(pressed);
  QPushButton* b = view_kit::button(
      {}, selected ? theme::builtins::button::list_item_selected : theme::builtins::button::toolbar, {},
      enabled ? std::move(pressed) : [] {});
  QLabel* g = view_kit::icon(code, size);
  // The label covers the button's middle, so it must let the mouse through or presses on the glyph
  // would not reach the button.
  g->setAttribute(Qt::WA_TransparentForMouseEvents);
  g->setAlignment(Qt::AlignCenter);
  const float alpha = enabled ? 0.8F : 0.25F;
  g->setStyleSheet(QString::fromStdString(
      fmt::format("color: {}; background: transparent;", view_kit::css(look().text.scale_alpha(alpha)))));
  auto* l = new QHBoxLayout(b);
  l->setContentsMargins(10, 5, 10, 5);
  l->addWidget(g);
  // The margins take 20 across and 10 down, so a glyph of 16 gets a button of at least 38 by 30
  // with a little room to spare.
  b->setMinimumSize(size + 22, size + 14);
  b->setToolTip(tooltip);
  b->setEnabled(enabled);
  return b;
}

QPushButton* text_button(const QString& label, int size, std::function<void()> pressed) {
  return view_kit::button(label, theme::builtins::button::toolbar, {}, std::move(pressed), size);
}

QPushButton* flat_row_button(std::function<void()> pressed, bool selected, QHBoxLayout*& content) {
  QPushButton* b = view_kit::button(
      {}, selected ? theme::builtins::button::list_item_selected : theme::builtins::button::list_item, {},
      std::move(pressed));
  content = new QHBoxLayout(b);
  content->setContentsMargins(10, 5, 10, 5);
  content->setSpacing(4);
  b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  return b;
}

}  // namespace korvel::ui::map_editor_window::view
