/*
 * Turns bytes into percent escapes and back, with the form variants built on the plain ones.
 * Encoding goes byte by byte, so a multi-byte UTF-8 character becomes several escapes.
 */
#include "base/percent_encoding.h"

#include <algorithm>

#include "base/hex.h"

namespace korvel {

void append_percent_escape(std::string& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kDigits[byte >> 4]);
  out.push_back(kDigits[byte & 0x0f]);
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: in "a%4" the "%" at index 1 fails 3 < 3 and is copied
    // as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        // With the loop's own ++i this passes the whole escape, so output is not decoded twice:
        // "%2541" gives "%41".
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return bytes;
}

std::string form_urlencode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      append_percent_escape(out, c);
    }
  }
  return out;
}

std::string form_urldecode(std::string_view text) {
  // A "+" is a space; "%2B" is the plus itself.
  std::string spaced(text);
  // Done before decoding; afterwards the plus from "%2B" would become a space too.
  std::ranges::replace(spaced, '+', ' ');
  return percent_decode(spaced);
}

}  // namespace korvel
