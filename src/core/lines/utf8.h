#pragma once

// Incremental UTF-8 decoding with replacement: every malformed sequence
// (maximal subpart, as the Unicode standard recommends) becomes U+FFFD, and
// overlong forms, surrogates and values above U+10FFFF are malformed.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace korvel::lines {

inline constexpr char32_t kReplacementChar = 0xFFFD;

using korvel::append_utf8;

class Utf8Decoder {
 public:
  enum class Step : std::uint8_t {
    Pending,     // byte taken, character not complete yet
    Char,        // byte completed the character in `value()`
    Invalid,     // byte taken; emit U+FFFD
    InvalidRedo  // emit U+FFFD for the broken sequence, then feed the byte again
  };

  Step feed(std::uint8_t b) {
    if (need_ == 0) {
      if (b < 0x80) {
        value_ = b;
        return Step::Char;
      }
      if (b >= 0xC2 && b <= 0xDF) return start(1, b & 0x1Fu, 0x80, 0xBF);
      if (b >= 0xE0 && b <= 0xEF) {
        return start(2, b & 0x0Fu, b == 0xE0 ? 0xA0 : 0x80, b == 0xED ? 0x9F : 0xBF);
      }
      if (b >= 0xF0 && b <= 0xF4) {
        return start(3, b & 0x07u, b == 0xF0 ? 0x90 : 0x80, b == 0xF4 ? 0x8F : 0xBF);
      }
      return Step::Invalid;
    }
    if (b < lo_ || b > hi_) {
      need_ = 0;
      return Step::InvalidRedo;
    }
    lo_ = 0x80;
    hi_ = 0xBF;
    value_ = (value_ << 6) | (b & 0x3Fu);
    if (--need_ != 0) return Step::Pending;
    return Step::Char;
  }

  bool pending() const { return need_ != 0; }
  char32_t value() const { return value_; }
  void reset() { need_ = 0; }

  // Calls `emit(char32_t)` for every character of `b`, replacement included.
  template <class Emit>
  void feed(std::uint8_t b, Emit&& emit) {
    switch (feed(b)) {
      case Step::Pending:
        return;
      case Step::Char:
        emit(value_);
        return;
      case Step::Invalid:
        emit(kReplacementChar);
        return;
      case Step::InvalidRedo:
        emit(kReplacementChar);
        feed(b, emit);  // at most once more: need_ is 0 now
        return;
    }
  }

  // Ends the input: an unfinished sequence becomes U+FFFD.
  template <class Emit>
  void finish(Emit&& emit) {
    if (need_ != 0) {
      need_ = 0;
      emit(kReplacementChar);
    }
  }

 private:
  Step start(int need, std::uint32_t bits, std::uint8_t lo, std::uint8_t hi) {
    need_ = need;
    value_ = bits;
    lo_ = lo;
    hi_ = hi;
    return Step::Pending;
  }

  int need_ = 0;
  char32_t value_ = 0;
  std::uint8_t lo_ = 0x80;
  std::uint8_t hi_ = 0xBF;
};

// `bytes` as valid UTF-8, malformed sequences replaced by U+FFFD. Valid input
// comes back unchanged.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace korvel::lines
