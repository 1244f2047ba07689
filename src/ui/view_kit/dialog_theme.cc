/*
 * Supplies the one theme shared by the kit's dialogs and the base style sheet derived from it. The
 * sheet takes its colours and border sizes from the theme's text input style, so fields and scroll
 * bars match.
 */
#include "ui/view_kit/dialog_theme.h"

#include <fmt/format.h>

#include "theme/builtins.h"
#include "ui/view_kit/css.h"

namespace korvel::ui::view_kit {

const theme::Theme& dialog_theme() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  // Initialization of a local static is thread-safe.
  static const theme::Theme theme = theme::korvel();
  return theme;
}

QString dialog_style_sheet() {
  using theme::builtins::TextInputStatus;
  const auto& t = dialog_theme();
  const auto input = theme::builtins::text_input::default_style(t, TextInputStatus{});
  // Only the border colour of this style is used; the other values stay those of the unfocused
  // field.
  const auto focused =
      theme::builtins::text_input::default_style(t, TextInputStatus{TextInputStatus::Kind::Focused, false});
  // Doubled braces come out as single ones, and the named arguments let a value appear repeatedly:
  // {border} colours both the field borders and the scroll bar handles. Zero-sized add-line and
  // sub-line parts remove the scroll bars' arrow buttons. The nested QScrollArea selector reaches
  // the content widget inside the viewport, which would otherwise paint its own background.
  return QString::fromStdString(fmt::format(
      "QLabel {{ color: {text}; background: transparent; }}\n"
      "QScrollArea, QScrollArea > QWidget > QWidget {{ background: transparent; }}\n"
      "QLineEdit, QPlainTextEdit {{ background: {bg}; color: {value}; border: {bw}px solid {border}; "
      "border-radius: {radius}px; padding: 4px; selection-background-color: {selection}; }}\n"
      "QLineEdit:focus, QPlainTextEdit:focus {{ border-color: {focus}; }}\n"
      "QScrollBar:vertical {{ background: transparent; width: 8px; margin: 0; }}\n"
      "QScrollBar::handle:vertical {{ background: {border}; border-radius: 4px; min-height: 24px; }}\n"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {{ height: 0; }}\n"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {{ background: transparent; }}\n"
      "QScrollBar:horizontal {{ background: transparent; height: 8px; margin: 0; }}\n"
      "QScrollBar::handle:horizontal {{ background: {border}; border-radius: 4px; min-width: 24px; }}\n"
      "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal {{ width: 0; }}\n"
      "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal {{ background: transparent; }}\n",
      fmt::arg("text", css(t.text)), fmt::arg("bg", css(std::optional<theme::Background>(input.background))),
      fmt::arg("value", css(input.value)), fmt::arg("bw", input.border.width),
      fmt::arg("border", css(input.border.color)), fmt::arg("radius", input.border.radius[0]),
      fmt::arg("selection", css(input.selection)), fmt::arg("focus", css(focused.border.color))));
}

}  // namespace korvel::ui::view_kit
