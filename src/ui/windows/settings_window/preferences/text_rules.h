#pragma once

// The Preferences tab's rules for what typed text means, and the choices
// its pick lists offer. One rule decides both whether the field shows
// "invalid value" and whether Enter is taken.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::ui::settings_window {

// 8 to 40 inclusive; NaN and anything that is not a whole decimal number
// refused.
[[nodiscard]] std::optional<float> parse_font_size(std::string_view text);
// Empty text is the absence of a line length (an engaged outer optional
// holding none); otherwise 20 to 1000.
[[nodiscard]] std::optional<std::optional<std::uint16_t>> parse_line_length(std::string_view text);
// 100 to 10,000,000.
[[nodiscard]] std::optional<std::uint64_t> parse_scrollback(std::string_view text);

// The first four Unicode scalar values of the text.
[[nodiscard]] std::string cut_separator(std::string_view text);

// The terminal fonts built in, in the order the font list shows them.
[[nodiscard]] const std::vector<std::string_view>& builtin_terminal_fonts();
// The built-ins, then the system's families not among them, then the
// current family when it is none of those and not empty.
[[nodiscard]] std::vector<std::string> font_choices(const std::optional<std::vector<std::string>>& system,
                                                    const std::string& current);
// The built-in palettes' names, then the current theme text when it names
// none of them byte for byte.
[[nodiscard]] std::vector<std::string> theme_choices(const std::string& current);
// What each list adds after the built-ins and the system's: the current
// value, or nothing.
[[nodiscard]] std::optional<std::string> unlisted_font(const std::optional<std::vector<std::string>>& system,
                                                       const std::string& current);
[[nodiscard]] std::optional<std::string> unlisted_theme(const std::string& current);

// The system's fixed-pitch families, sorted by bytes, each once.
[[nodiscard]] std::vector<std::string> enumerate_system_fonts();

}  // namespace korvel::ui::settings_window
