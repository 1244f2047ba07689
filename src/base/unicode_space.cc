#include "base/unicode_space.h"

#include "base/utf8.h"

namespace korvel {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t len = 0;
    if (!is_unicode_space(decode_utf8_at(text, start, len))) break;
    start += len;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Step back to the start of the last code point.
    std::size_t b = end - 1;
    while (b > start && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80 && end - b < 4) --b;
    std::size_t len = 0;
    const char32_t c = decode_utf8_at(text, b, len);
    if (b + len != end || !is_unicode_space(c)) break;
    end = b;
  }
  return text.substr(start, end - start);
}

}  // namespace korvel
