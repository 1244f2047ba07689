#pragma once

// Hexadecimal digits, read and written.

#include <string>
#include <string_view>

namespace korvel {

// The value of one hexadecimal digit of either case; -1 for any other byte.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Lower-case hexadecimal of `bytes`, two digits a byte.
std::string hex_lower(std::string_view bytes);

}  // namespace korvel
