#pragma once

// Reading MSDP data: a read position over one subnegotiation payload and the
// MSDP value grammar (VAR/VAL, tables and arrays) turned into JSON. Every
// scalar becomes a JSON string; MSDP has no numbers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json/json_strict.h"

namespace korvel::telnet::msdp {

// Tables and arrays nested deeper than this are dropped (read as null) so a
// hostile payload cannot exhaust the stack.
inline constexpr std::size_t kMaxValueDepth = 64;

class Cursor {
 public:
  explicit Cursor(std::string_view payload, std::size_t position = 0) : payload_(payload), pos_(position) {}

  bool at_end() const { return pos_ >= payload_.size(); }
  // The byte at the position; only when not at the end.
  std::uint8_t peek() const { return static_cast<std::uint8_t>(payload_[pos_]); }
  void advance() { ++pos_; }
  std::size_t position() const { return pos_; }

  // The bytes up to the next framing byte (1-6) or the end, as UTF-8 text
  // with U+FFFD for malformed sequences; empty at a framing byte.
  std::string take_text();

  // One value: a table, an array, or text (also at the end: empty text).
  Json take_value();

 private:
  Json take_value_at(std::size_t depth);
  void skip_nested();

  std::string_view payload_;
  std::size_t pos_ = 0;
};

}  // namespace korvel::telnet::msdp
