#pragma once

// Percent-encoding as URLs write it: a byte as "%XX", upper-case digits.
// Which bytes stay as they are is each caller's own rule.

#include <string>
#include <string_view>

namespace korvel {

void append_percent_escape(std::string& out, unsigned char byte);

// `text` with every byte for which `keep` is false written as "%XX".
template <class Keep>
std::string percent_encode(std::string_view text, Keep keep) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (keep(b)) {
      out.push_back(c);
    } else {
      append_percent_escape(out, b);
    }
  }
  return out;
}

// Every "%XX" (two hexadecimal digits of either case) as the byte it stands
// for; everything else, a "%" without two digits and "+" included, as it is.
std::string percent_decode(std::string_view text);

// application/x-www-form-urlencoded: unreserved bytes kept, a space as "+",
// the rest percent-encoded; decoding takes "+" back to a space.
std::string form_urlencode(std::string_view text);
std::string form_urldecode(std::string_view text);

}  // namespace korvel
