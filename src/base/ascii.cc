/*
 * Folds A-Z to a-z, in place or in a new copy.
 */
#include "base/ascii.h"

namespace korvel {

void ascii_lower_in_place(char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t w = bytes::ascii_lower8(bytes::load8(p + i));
    std::memcpy(p + i, &w, 8);
  }
  // The last 0 to 7 bytes, too few for a word.
  for (; i < n; ++i) p[i] = ascii_lower(p[i]);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  ascii_lower_in_place(out.data(), out.size());
  return out;
}

}  // namespace korvel
