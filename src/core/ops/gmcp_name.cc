#include "core/ops/gmcp_name.h"

#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "base/debug_quote.h"

namespace korvel::ops {
namespace {

// Unicode White_Space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Decodes one character at `pos` of valid UTF-8 (op texts are always valid:
// invalid sequences were replaced when they left the script), advancing pos.
char32_t next_char(std::string_view text, std::size_t& pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  int extra = b0 < 0x80 ? 0 : b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : 1;
  char32_t c = extra == 0 ? b0 : extra == 1 ? (b0 & 0x1F) : extra == 2 ? (b0 & 0x0F) : (b0 & 0x07);
  ++pos;
  for (; extra > 0 && pos < text.size(); --extra, ++pos) c = (c << 6) | (static_cast<unsigned char>(text[pos]) & 0x3F);
  return c;
}

}  // namespace

Result<std::string> validate_gmcp_name(std::string_view name) {
  // Trim: find the first and last characters that are not white space.
  std::size_t begin = name.size(), end = 0;
  bool bad = false;
  for (std::size_t pos = 0; pos < name.size();) {
    const std::size_t at = pos;
    const char32_t c = next_char(name, pos);
    if (is_white_space(c)) continue;
    if (begin == name.size()) begin = at;
    end = pos;
  }
  const std::string_view trimmed = begin < end ? name.substr(begin, end - begin) : std::string_view();
  for (std::size_t pos = 0; pos < trimmed.size();) {
    const char32_t c = next_char(trimmed, pos);
    if (is_white_space(c) || is_control(c)) bad = true;
  }
  if (trimmed.empty() || bad) {
    return make_error(fmt::format(fmt::runtime(kInvalidGmcpNameFormat), text::debug_quote(trimmed)));
  }
  return std::string(trimmed);
}

}  // namespace korvel::ops
