/*
 * Translates a Theme into what Qt widgets read: a QPalette of base colours and one style sheet
 * string. The sheet is assembled by appending rules; button rules come from the primary button
 * style per status, the other widgets from format templates filled with named arguments. Colours
 * reach the sheet as text through css() and the palette through to_qcolor().
 */
#include "theme/qt_style.h"

#include <fmt/format.h>

#include <string>

#include "theme/builtins.h"

namespace korvel::theme {
namespace {

// Alpha is written as a byte like the other channels, not as CSS's 0 to 1: 0.4 becomes 102.
std::string css(const Color& c) {
  return fmt::format("rgba({}, {}, {}, {})", channel_to_byte(c.r), channel_to_byte(c.g), channel_to_byte(c.b),
                     channel_to_byte(c.a));
}

// Angle 0 runs from the bottom edge to the top, as in CSS.
std::string css(const Background& background) {
  // Anything that is not a Color has to be a Gradient, or std::get throws.
  if (const auto* c = std::get_if<Color>(&background)) return css(*c);
  const auto& g = std::get<Gradient>(background);
  std::string out = "qlineargradient(x1:0, y1:1, x2:0, y2:0";
  for (const auto& stop : g.stops) out += fmt::format(", stop:{} {}", stop.offset, css(stop.color));
  return out + ")";
}

// The first corner radius serves all four corners, and shadow and snap are not written. Doubled
// braces in the format strings stand for single ones.
std::string button_rule(const std::string& selector, const builtins::ButtonStyle& s) {
  return fmt::format("{} {{ background: {}; color: {}; border: {}px solid {}; border-radius: {}px; }}\n", selector,
                     s.background ? css(*s.background) : "transparent", css(s.text_color), s.border.width,
                     css(s.border.color), s.border.radius[0]);
}

// Keeps alpha, since mix() takes it from c. A channel of 0.2 at t 0.15 becomes 0.2 + 0.15 x 0.8 =
// 0.32.
Color toward_white(const Color& c, float t) { return mix(c, kWhite, t); }

}  // namespace

QColor to_qcolor(const Color& c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }

QPalette application_palette(const Theme& theme) {
  // setColor without a colour group sets active, inactive and disabled alike.
  QPalette palette;
  palette.setColor(QPalette::Window, to_qcolor(theme.background));
  palette.setColor(QPalette::WindowText, to_qcolor(theme.text));
  palette.setColor(QPalette::Text, to_qcolor(theme.text));
  palette.setColor(QPalette::ButtonText, to_qcolor(theme.text));
  palette.setColor(QPalette::Base, to_qcolor(theme.input_background));
  palette.setColor(QPalette::AlternateBase, to_qcolor(theme.surface));
  palette.setColor(QPalette::Button, to_qcolor(theme.surface));
  palette.setColor(QPalette::Highlight, to_qcolor(theme.accent));
  palette.setColor(QPalette::HighlightedText, to_qcolor(theme.text));
  palette.setColor(QPalette::PlaceholderText, to_qcolor(theme.text.scale_alpha(0.4F)));
  palette.setColor(QPalette::ToolTipBase, to_qcolor(theme.surface));
  palette.setColor(QPalette::ToolTipText, to_qcolor(theme.text));
  return palette;
}

QString application_style_sheet(const Theme& t) {
  using builtins::ButtonStatus;
  std::string s;
  // The hover, pressed and disabled rules weigh the same in Qt, where the later rule then wins. A
  // button pressed with the mouse is also hovered, so its rule has to come after the hover rule.
  s += button_rule("QPushButton", builtins::button::primary(t, ButtonStatus::Active));
  s += button_rule("QPushButton:hover", builtins::button::primary(t, ButtonStatus::Hovered));
  s += button_rule("QPushButton:pressed", builtins::button::primary(t, ButtonStatus::Pressed));
  s += button_rule("QPushButton:disabled", builtins::button::primary(t, ButtonStatus::Disabled));

  s += fmt::format(
      "QCheckBox {{ color: {text}; }}\n"
      "QCheckBox::indicator {{ width: 14px; height: 14px; background: {surface}; border: 1px solid {border}; "
      "border-radius: 2px; }}\n"
      "QCheckBox::indicator:hover {{ border-color: {accent}; }}\n"
      "QCheckBox::indicator:checked {{ background: {accent}; }}\n",
      fmt::arg("text", css(t.text)), fmt::arg("surface", css(t.surface)), fmt::arg("border", css(t.border)),
      fmt::arg("accent", css(t.accent)));

  // A radius of 7px makes the 14px box a circle. When checked, the accent fills the inner half of
  // the radius, about 3.5px, and the step from 0.5 to 0.55 softens the dot's edge.
  s += fmt::format(
      "QRadioButton::indicator {{ width: 14px; height: 14px; border: 0px; border-radius: 7px; background: white; }}\n"
      "QRadioButton::indicator:checked {{ background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, "
      "stop:0 {accent}, stop:0.5 {accent}, stop:0.55 white, stop:1 white); }}\n",
      fmt::arg("accent", css(t.accent)));

  // The handle is 12px high on a 4px groove, so a margin of -4px above and below lets it stick
  // out: 4 + 4 + 4 = 12.
  const auto slider = [&](const std::string& state, const Color& fill) {
    return fmt::format(
        "QSlider::sub-page:horizontal{state} {{ background: {fill}; border-radius: 2px; }}\n"
        "QSlider::handle:horizontal{state} {{ background: {fill}; width: 12px; height: 12px; margin: -4px 0; "
        "border-radius: 6px; border: none; }}\n",
        fmt::arg("state", state), fmt::arg("fill", css(fill)));
  };
  s += fmt::format(
      "QSlider::groove:horizontal {{ height: 4px; border-radius: 2px; background: {border}; border: none; }}\n"
      "QSlider::add-page:horizontal {{ background: {border}; border-radius: 2px; }}\n",
      fmt::arg("border", css(t.border)));
  s += slider("", t.accent);
  s += slider(":hover", toward_white(t.accent, 0.15F));
  s += slider(":pressed", toward_white(t.accent, 0.3F));

  s += fmt::format(
      "QComboBox {{ background: {surface}; color: {text}; border: 1px solid {border}; border-radius: 2px; }}\n"
      "QComboBox:hover, QComboBox:on {{ border-color: {accent}; }}\n"
      "QComboBox QAbstractItemView {{ background: {surface}; color: {text}; selection-background-color: {accent}; "
      "}}\n",
      fmt::arg("surface", css(t.surface)), fmt::arg("text", css(t.text)), fmt::arg("border", css(t.border)),
      fmt::arg("accent", css(t.accent)));

  // frameShape 4 and 5 are QFrame's HLine and VLine, so the divider colour goes to frames used as
  // separator lines.
  s += fmt::format(
      "QProgressBar {{ background: {background}; border: none; }}\n"
      "QProgressBar::chunk {{ background: white; }}\n"
      "QTableView {{ gridline-color: {border}; }}\n"
      "QHeaderView::section {{ border: none; border-right: 1px solid {border}; border-bottom: 1px solid {border}; "
      "}}\n"
      "QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"] {{ color: {divider}; }}\n",
      fmt::arg("background", css(t.background)), fmt::arg("border", css(t.border)),
      fmt::arg("divider", css(t.divider)));
  return QString::fromStdString(s);
}

}  // namespace korvel::theme
