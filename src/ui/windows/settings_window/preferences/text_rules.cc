/*
 * Turns the text typed in the Preferences fields into values and builds the font and theme lists.
 * The parsers trim the text, convert all of it or nothing, then check the range, and answer with
 * an empty optional when they refuse. The list builders and the `unlisted_` functions apply the
 * same membership tests, so the two must be changed together.
 */
#include "ui/windows/settings_window/preferences/text_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/unicode_space.h"
#include "base/utf8.h"
#include "theme/terminal_palette.h"

namespace korvel::ui::settings_window {
namespace {

// An optional leading plus, then digits only, with no overflow.
template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow is reported through `ec`: "70000" read as 16 bits is refused, not wrapped.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<float> parse_font_size(std::string_view text) {
  text = trim_unicode_space(text);
  // `from_chars` does not accept a leading plus, so it is removed by hand.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  float value = 0.0F;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing must reach the end of the text: "12pt" stops at the p and is refused.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // `from_chars` reads "nan" as a number, and NaN fails both comparisons, so without its own test
  // it would pass as in range.
  if (std::isnan(value) || value < 8.0F || value > 40.0F) return std::nullopt;
  return value;
}

std::optional<std::optional<std::uint16_t>> parse_line_length(std::string_view text) {
  text = trim_unicode_space(text);
  // The inner type is spelled out because `nullopt` here would empty the outer optional and mean a
  // refusal.
  if (text.empty()) return std::optional<std::uint16_t>();
  const auto value = parse_unsigned<std::uint16_t>(text);
  if (!value || *value < 20 || *value > 1000) return std::nullopt;
  return std::optional<std::uint16_t>(*value);
}

std::optional<std::uint64_t> parse_scrollback(std::string_view text) {
  const auto value = parse_unsigned<std::uint64_t>(trim_unicode_space(text));
  if (!value || *value < 100 || *value > 10'000'000) return std::nullopt;
  return value;
}

std::string cut_separator(std::string_view text) {
  std::size_t at = 0;
  // Steps over whole scalar values, so the cut never counts bytes: five 3-byte arrows are cut at
  // byte 12, after the fourth.
  for (int scalars = 0; scalars < 4 && at < text.size(); ++scalars) {
    std::size_t len = 1;
    decode_utf8_at(text, at, len);
    at += len;
  }
  return std::string(text.substr(0, at));
}

const std::vector<std::string_view>& builtin_terminal_fonts() {
  static const std::vector<std::string_view> fonts = {
      "Geist Mono",        "Monaspace Argon Var", "Monaspace Krypton Var", "Monaspace Neon Var",
      "Monaspace Radon Var", "Monaspace Xenon Var", "Courier Prime",        "Departure Mono",
      "Fira Mono",         "Lilex",               "VT323"};
  return fonts;
}

std::vector<std::string> font_choices(const std::optional<std::vector<std::string>>& system,
                                      const std::string& current) {
  std::vector<std::string> out(builtin_terminal_fonts().begin(), builtin_terminal_fonts().end());
  // Taken before anything is appended, so system names are compared with the built-ins only;
  // repeats within `system` itself are not removed. The iterators below are recomputed each time
  // because `push_back` may reallocate.
  const std::size_t builtins = out.size();
  if (system) {
    for (const std::string& name : *system) {
      if (std::find(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(builtins), name) ==
          out.begin() + static_cast<std::ptrdiff_t>(builtins)) {
        out.push_back(name);
      }
    }
  }
  if (!current.empty() && std::ranges::find(out, current) == out.end()) out.push_back(current);
  return out;
}

std::optional<std::string> unlisted_font(const std::optional<std::vector<std::string>>& system,
                                         const std::string& current) {
  if (current.empty() || std::ranges::find(builtin_terminal_fonts(), current) != builtin_terminal_fonts().end()) {
    return std::nullopt;
  }
  // Until the system list has been loaded, a current font outside the built-ins counts as
  // unlisted.
  if (system && std::ranges::find(*system, current) != system->end()) return std::nullopt;
  return current;
}

std::optional<std::string> unlisted_theme(const std::string& current) {
  for (const theme::TerminalPalette& p : theme::palettes::all()) {
    if (p.name == current) return std::nullopt;
  }
  return current;
}

std::vector<std::string> theme_choices(const std::string& current) {
  std::vector<std::string> out;
  for (const theme::TerminalPalette& p : theme::palettes::all()) out.emplace_back(p.name);
  // An empty theme text has no exception here, unlike an empty font name.
  if (std::ranges::find(out, current) == out.end()) out.push_back(current);
  return out;
}

}  // namespace korvel::ui::settings_window
