/*
 * Scans the JSON tokens that the inline fast path cannot finish: runs of blanks, strings with
 * escapes or non-ASCII bytes, and numbers. The methods share one cursor, p_, which ends just past
 * the token on success but may stop inside it on failure, so a caller that falls back to another
 * reader needs its own start position. Along the way compact_ only ever goes from true to false,
 * and decoded strings are built in scratch_.
 */
#include "base/json/fast_scanner.h"

#include <array>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/hex.h"
#include "base/json/json_fwd.h"
#include "base/utf8.h"

namespace korvel::json {
namespace {

// Byte classes inside a string: plain, quote, backslash, control, non-ASCII.
enum : std::uint8_t { kPlain, kQuote, kBackslash, kControl, kHigh };
constexpr std::array<std::uint8_t, 256> kStringClass = [] {
  // Entries left at zero are kPlain, so 0x7F counts as a plain byte.
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = kControl;
  t['"'] = kQuote;
  t['\\'] = kBackslash;
  for (int c = 0x80; c < 0x100; ++c) t[c] = kHigh;
  return t;
}();

// Flags, in the high bit of each byte, the quotes, backslashes, control
// and non-ASCII bytes of a word. The lowest flag is exact (borrows only
// run upwards).
std::uint64_t special_bytes(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  // A zero byte gives 0x00 - 0x01 = 0xFF, and its high bit survives ~x. The borrow can falsely
  // flag a 0x01 byte just above it, which is why callers may use only the lowest flag.
  const auto zero_byte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  return (((w - kOnes * 0x20) & ~w) | zero_byte(w ^ (kOnes * '"')) | zero_byte(w ^ (kOnes * '\\')) | w) & kHighs;
}

// The compact writer's text for a finite float ("1.0", "0.1", "1e+100").
std::string float_text(double d) { return Json(d).dump(); }

}  // namespace

void FastScanner::blanks_slow() {
  const char* start = p_;
  while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  // Also reached at the end of the text or on a byte such as 0x01; nothing is skipped then, and
  // the text still counts as compact.
  if (p_ != start) compact_ = false;
}

bool FastScanner::hex4(unsigned& out) {
  if (end_ - p_ < 4) return false;
  out = 0;
  for (int i = 0; i < 4; ++i) {
    const int h = hex_value(p_[i]);
    if (h < 0) return false;
    out = out * 16 + static_cast<unsigned>(h);
  }
  // The cursor moves only after all four digits have proved valid; "00e9" gives 0xE9.
  p_ += 4;
  return true;
}

std::size_t FastScanner::utf8_len() const {
  const auto b = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
  const auto cont = [&](std::ptrdiff_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return p_ + i < end_ && b(i) >= lo && b(i) <= hi;
  };
  // Reads the lead byte unchecked, so the cursor must be before end_. The narrowed second-byte
  // ranges refuse overlong forms (after E0 and F0), surrogates (after ED) and values above
  // U+10FFFF (after F4).
  const unsigned c = b(0);
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

bool FastScanner::string_slow(std::string_view& out) {
  // The inline search never moves p_ before calling here, so the string is scanned again from its
  // opening quote.
  ++p_;  // opening quote
  const char* run = p_;
  bool decoded = false;
  while (p_ < end_) {
    // Eight plain bytes at a time: no quote, backslash, control or
    // non-ASCII byte among them.
    while (end_ - p_ >= 8) {
      if (const std::uint64_t special = special_bytes(bytes::load8(p_)); special != 0) {
        // A flag is bit 7 of its byte: one in the third byte is bit 23, and 23 / 8 = 2 bytes are
        // skipped.
        p_ += std::countr_zero(special) / 8;
        break;
      }
      p_ += 8;
    }
    if (p_ >= end_) break;
    switch (kStringClass[static_cast<unsigned char>(*p_)]) {
      case kPlain: ++p_; continue;
      case kQuote:
        if (decoded) {
          scratch_.append(run, p_);
          out = scratch_;
        } else {
          out = std::string_view(run, static_cast<std::size_t>(p_ - run));
        }
        ++p_;
        return true;
      case kControl: return false;
      case kHigh: {
        const std::size_t n = utf8_len();
        if (n == 0) return false;
        // A valid sequence stays part of the current run and is copied or viewed unchanged.
        p_ += n;
        continue;
      }
      default: break;  // backslash
    }
    if (!decoded) {
      // Cleared at the first escape only, so strings without escapes leave an earlier decoded
      // string intact.
      scratch_.clear();
      decoded = true;
    }
    scratch_.append(run, p_);
    if (++p_ >= end_) return false;
    switch (*p_++) {
      case '"': scratch_.push_back('"'); break;
      case '\\': scratch_.push_back('\\'); break;
      case '/':
        scratch_.push_back('/');
        compact_ = false;
        break;
      case 'b': scratch_.push_back('\b'); break;
      case 'f': scratch_.push_back('\f'); break;
      case 'n': scratch_.push_back('\n'); break;
      case 'r': scratch_.push_back('\r'); break;
      case 't': scratch_.push_back('\t'); break;
      case 'u': {
        compact_ = false;
        unsigned cp = 0;
        if (!hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          unsigned lo = 0;
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
          p_ += 2;
          if (!hex4(lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
          // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        }
        append_utf8(scratch_, cp);
        break;
      }
      default: return false;
    }
    // The next run starts after the escape, so its raw spelling never reaches scratch_.
    run = p_;
  }
  return false;
}

bool FastScanner::number(Number& out) {
  const char* start = p_;
  bool negative = false;
  if (p_ < end_ && *p_ == '-') {
    negative = true;
    ++p_;
  }
  if (p_ >= end_) return false;
  // Nothing may follow a leading zero within the integer part: "01" scans as 0 with the cursor
  // left on the 1, for the caller's grammar to deal with.
  if (*p_ == '0') {
    ++p_;
  } else if (*p_ >= '1' && *p_ <= '9') {
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
  } else {
    return false;
  }
  bool is_float = false;
  if (p_ < end_ && *p_ == '.') {
    is_float = true;
    ++p_;
    if (p_ >= end_ || *p_ < '0' || *p_ > '9') return false;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    is_float = true;
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ >= end_ || *p_ < '0' || *p_ > '9') return false;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
  }
  if (!is_float) {
    if (negative) {
      std::int64_t i = 0;
      const auto r = std::from_chars(start, p_, i);
      if (r.ec != std::errc() || r.ptr != p_) return false;  // out of range: left to the full reader
      if (i == 0) compact_ = false;                          // "-0" prints as 0
      out = i;
    } else {
      std::uint64_t u = 0;
      const auto r = std::from_chars(start, p_, u);
      if (r.ec != std::errc() || r.ptr != p_) return false;
      out = u;
    }
    return true;
  }
  double d = 0;
  const auto r = std::from_chars(start, p_, d);
  // A value outside double's range, such as 1e999, is refused rather than turned into infinity.
  if (r.ec != std::errc() || r.ptr != p_) return false;
  // Floats stay compact only when the writer would spell them alike.
  if (compact_ && (!std::isfinite(d) || float_text(d) != std::string_view(start, static_cast<std::size_t>(p_ - start)))) {
    compact_ = false;
  }
  out = d;
  return true;
}

}  // namespace korvel::json
