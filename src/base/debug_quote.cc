/*
 * Checks UTF-8 and renders text as an escaped literal. Both walks step by utf8_sequence_length,
 * where 0 means no well-formed sequence starts at that byte: is_valid_utf8 gives up there, while
 * debug_quote escapes the byte and goes on.
 */
#include "base/debug_quote.h"

#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace korvel::text {
namespace {

// Length of the well-formed UTF-8 sequence at `i`, or 0 when there is none.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  std::size_t len = 0;
  // 0xc0 and 0xc1 could only begin overlong forms, and 0x80 to 0xbf only continue a sequence, so
  // they all end in 0.
  if (c >= 0xc2 && c <= 0xdf) len = 2;
  else if (c >= 0xe0 && c <= 0xef) len = 3;
  else if (c >= 0xf0 && c <= 0xf4) len = 4;
  else return 0;
  // Must precede the loop, which reads up to i + len - 1; a sequence cut off by the end of the
  // text counts as malformed.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return 0;
  }
  const auto c1 = static_cast<unsigned char>(s[i + 1]);
  if (c == 0xe0 && c1 < 0xa0) return 0;  // overlong
  if (c == 0xed && c1 >= 0xa0) return 0;  // surrogate
  if (c == 0xf0 && c1 < 0x90) return 0;  // overlong
  if (c == 0xf4 && c1 >= 0x90) return 0;  // beyond U+10FFFF
  return len;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // Runs of ASCII, the common case, eight bytes at a time.
    if (i + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      // No high bit set means eight ASCII bytes. Otherwise one sequence is checked below and the
      // word test is tried again after it.
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const std::size_t len = utf8_sequence_length(text, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = utf8_sequence_length(text, i);
    if (len == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      // Skips one byte only, so what follows a broken lead survives: 0xe2 then 'A' gives \xe2A.
      ++i;
      continue;
    }
    if (len > 1) {
      // C1 control characters (U+0080..U+009F) are the only non-ASCII ones escaped.
      if (len == 2 && static_cast<unsigned char>(text[i]) == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) {
        out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
      } else {
        out.append(text.substr(i, len));
      }
      i += len;
      continue;
    }
    const char c = text[i++];
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace korvel::text
