#pragma once

#include <optional>

#include "theme/theme.h"

// Named looks that views pick explicitly.
namespace korvel::theme::builtins {

enum class ButtonStatus { Active, Hovered, Pressed, Disabled };

struct ButtonStyle {
  std::optional<Background> background;
  Color text_color;
  Border border;
  Shadow shadow;  // always none here
  bool snap = true;  // snapped to whole pixels
};

namespace button {
[[nodiscard]] ButtonStyle style(const ButtonStyles& styles, ButtonStatus status);
[[nodiscard]] ButtonStyle primary(const Theme& theme, ButtonStatus status);
[[nodiscard]] ButtonStyle secondary(const Theme& theme, ButtonStatus status);
[[nodiscard]] ButtonStyle subtle(const Theme& theme, ButtonStatus status);
[[nodiscard]] ButtonStyle link(const Theme& theme, ButtonStatus status);
[[nodiscard]] ButtonStyle toolbar(const Theme& theme, ButtonStatus status);
[[nodiscard]] ButtonStyle list_item(const Theme& theme, ButtonStatus status);
[[nodiscard]] ButtonStyle list_item_selected(const Theme& theme, ButtonStatus status);
}  // namespace button

struct TextStyle {
  std::optional<Color> color;  // none: inherit the surrounding colour
};

namespace text {
[[nodiscard]] TextStyle success(const Theme& theme);
}  // namespace text

struct TextInputStatus {
  enum class Kind { Active, Hovered, Focused, Disabled } kind = Kind::Active;
  bool hovered = false;  // meaningful for Focused
};

struct TextInputStyle {
  Background background;
  Border border;
  Color icon;
  Color placeholder;
  Color value;
  Color selection;
  friend bool operator==(const TextInputStyle&, const TextInputStyle&) = default;
};

namespace text_input {
// The toolkit's default text-input look ("default" is a C++ keyword).
[[nodiscard]] TextInputStyle default_style(const Theme& theme, TextInputStatus status);
[[nodiscard]] TextInputStyle borderless(const Theme& theme, TextInputStatus status);
}  // namespace text_input

}  // namespace korvel::theme::builtins
