#pragma once

// The colour names scripts use, and the control characters that text put
// into output lines by scripts loses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/lines/styled_line.h"

namespace korvel::lines {

// "black" 0 … "white" 7, exactly as written (case matters).
std::optional<std::uint8_t> ansi_color_by_name(std::string_view name);
// The name of an ANSI index 0-7 (the index is taken modulo 8).
std::string_view ansi_color_name(std::uint8_t index);
// An ANSI name gives its bright variant; "echo", "output", "warn" the roles
// and "default" the theme's foreground.
std::optional<StyleColor> color_by_name(std::string_view name);

// Characters a script may not put into an output line: below U+0020 except
// TAB, and U+007F to U+009F. `text` is valid UTF-8.
bool has_script_control_chars(std::string_view text);
// Appends `text` to `out` without those characters.
template <class String>
void append_without_script_controls(String& out, std::string_view text);
std::string without_script_controls(std::string_view text);

// Implementation. In UTF-8 the C0 characters and DEL are single bytes, and
// U+0080 to U+009F are 0xC2 followed by 0x80..0x9F.
namespace detail {
// Length of the control character at `i`, or 0.
inline std::size_t control_length_at(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  if ((b < 0x20 && b != '\t') || b == 0x7F) return 1;
  if (b == 0xC2 && i + 1 < text.size()) {
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if (next >= 0x80 && next <= 0x9F) return 2;
  }
  return 0;
}
}  // namespace detail

inline bool has_script_control_chars(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (detail::control_length_at(text, i) != 0) return true;
  }
  return false;
}

template <class String>
void append_without_script_controls(String& out, std::string_view text) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = detail::control_length_at(text, i);
    if (n == 0) {
      ++i;
      continue;
    }
    out.append(text.data() + kept, i - kept);
    i += n;
    kept = i;
  }
  out.append(text.data() + kept, text.size() - kept);
}

inline std::string without_script_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_without_script_controls(out, text);
  return out;
}

}  // namespace korvel::lines
