/*
 * Spells bytes as lower-case hexadecimal, high nibble first; the unsigned cast keeps b >> 4 within
 * kDigits for bytes from 0x80 up.
 */
#include "base/hex.h"

namespace korvel {

std::string hex_lower(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

}  // namespace korvel
