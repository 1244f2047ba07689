/*
 * Turns theme colours and a widget status into finished style values for buttons, text and text
 * inputs. Buttons take one of two paths: style() picks a background from a ButtonStyles set, while
 * the text-coloured looks hand text_button() two four-entry tables indexed by status. Text inputs
 * start from the look of an idle field and then change only what the status needs. Nothing is
 * remembered between calls, so a style has to be asked for again when the status or theme changes.
 */
#include "theme/builtins.h"

namespace korvel::theme::builtins {
namespace {

constexpr float kDisabledAlpha = 0.4F;

Color white(float alpha) { return kWhite.with_alpha(alpha); }

// Relies on the enumerators being numbered 0 to 3 in the order Active, Hovered, Pressed, Disabled.
// The tables passed to text_button() follow that order, so reordering the enum would swap looks
// without a compile error.
std::size_t index(ButtonStatus s) { return static_cast<std::size_t>(s); }

// A text-coloured button: backgrounds per status (none = transparent) and
// the factor applied to the theme text's alpha.
ButtonStyle text_button(const Theme& theme, ButtonStatus status, const std::optional<Color> (&bg)[4],
                        const float (&alpha)[4], Border border) {
  ButtonStyle s;
  // An empty entry leaves the background unset rather than set to a colour with alpha 0.
  if (bg[index(status)]) s.background = *bg[index(status)];
  s.text_color = theme.text.scale_alpha(alpha[index(status)]);
  s.border = border;
  return s;
}

}  // namespace

namespace button {

ButtonStyle style(const ButtonStyles& styles, ButtonStatus status) {
  ButtonStyle s;
  s.border = Border{styles.border_color, styles.border_width, styles.border_radius};
  s.text_color = styles.text_color;
  switch (status) {
    case ButtonStatus::Active: s.background = styles.active; break;
    case ButtonStatus::Hovered: s.background = styles.hovered; break;
    case ButtonStatus::Pressed: s.background = styles.pressed; break;
    case ButtonStatus::Disabled:
      // The faded look starts from the active background, and text and border fade by the same
      // factor.
      s.background = scale_alpha(styles.active, kDisabledAlpha);
      s.text_color = styles.text_color.scale_alpha(kDisabledAlpha);
      s.border.color = styles.border_color.scale_alpha(kDisabledAlpha);
      break;
  }
  return s;
}

ButtonStyle primary(const Theme& theme, ButtonStatus status) { return style(theme.primary, status); }
ButtonStyle secondary(const Theme& theme, ButtonStatus status) { return style(theme.secondary, status); }

ButtonStyle subtle(const Theme& theme, ButtonStatus status) {
  // With theme text at alpha 0.8, an active button gets 0.8 x 0.85 = 0.68 and a disabled one 0.8 x
  // 0.3 = 0.24.
  return text_button(theme, status, {white(0.06F), white(0.12F), white(0.04F), white(0.03F)},
                     {0.85F, 1.0F, 1.0F, 0.3F}, Border{white(0.12F), 1.0F, uniform_radius(4.0F)});
}

ButtonStyle link(const Theme& theme, ButtonStatus status) {
  return text_button(theme, status, {std::nullopt, white(0.075F), std::nullopt, std::nullopt},
                     {1.0F, 0.8F, 0.6F, 0.2F}, Border{});
}

ButtonStyle toolbar(const Theme& theme, ButtonStatus status) {
  return text_button(theme, status, {std::nullopt, white(0.06F), white(0.04F), std::nullopt},
                     {0.65F, 0.95F, 0.8F, 0.25F}, Border{kTransparent, 0.0F, uniform_radius(4.0F)});
}

ButtonStyle list_item(const Theme& theme, ButtonStatus status) {
  return text_button(theme, status, {std::nullopt, white(0.1F), std::nullopt, std::nullopt},
                     {1.0F, 1.0F, 1.0F, 1.0F}, Border{});
}

ButtonStyle list_item_selected(const Theme& theme, ButtonStatus status) {
  return text_button(theme, status, {white(0.15F), white(0.2F), white(0.15F), white(0.15F)},
                     {1.0F, 1.0F, 1.0F, 1.0F}, Border{});
}

}  // namespace button

namespace text {
TextStyle success(const Theme& theme) { return TextStyle{theme.success}; }
}  // namespace text

namespace text_input {

TextInputStyle default_style(const Theme& theme, TextInputStatus status) {
  TextInputStyle s{theme.background,
                   Border{theme.border, 1.0F, uniform_radius(2.0F)},
                   theme.primary.text_color,
                   theme.text.scale_alpha(0.4F),
                   theme.primary.text_color,
                   theme.accent};
  switch (status.kind) {
    case TextInputStatus::Kind::Active:
    case TextInputStatus::Kind::Hovered: break;
    // status.hovered is not read, so a focused field looks the same with or without the pointer
    // over it.
    case TextInputStatus::Kind::Focused: s.border.color = theme.accent; break;
    case TextInputStatus::Kind::Disabled:
      s.background = theme.overlay;
      s.value = theme.text.scale_alpha(0.4F);
      break;
  }
  return s;
}

TextInputStyle borderless(const Theme& theme, TextInputStatus status) {
  TextInputStyle s{theme.input_background,
                   Border{kTransparent, 0.0F, uniform_radius(2.0F)},
                   theme.input_text,
                   theme.input_text.scale_alpha(0.5F),
                   theme.input_text,
                   theme.accent};
  switch (status.kind) {
    case TextInputStatus::Kind::Active:
    case TextInputStatus::Kind::Focused: break;
    // Replaces the whole border: the starting one has width 0, so a new colour alone would show
    // nothing.
    case TextInputStatus::Kind::Hovered: s.border = Border{theme.border, 1.0F, uniform_radius(2.0F)}; break;
    case TextInputStatus::Kind::Disabled:
      s.background = theme.overlay;
      s.value = theme.input_text.scale_alpha(0.5F);
      break;
  }
  return s;
}

}  // namespace text_input

}  // namespace korvel::theme::builtins
