#pragma once

// The tokens of strict JSON at a cursor, for readers on the hot path (GMCP
// payloads into store values) that build their own tree and drive the
// grammar themselves. It accepts exactly standard JSON; what it refuses, or
// is unsure of (numbers out of range), a caller leaves to a full reader,
// which then decides and words the error. It also notes whether the text is
// already spelled as the compact writer (dump_json) would spell its value.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <emmintrin.h>
#include <string>
#include <string_view>
#include <variant>

namespace korvel::json {

class FastScanner {
 public:
  // Integers that fit 64 bits keep their kind; every other number is a float.
  using Number = std::variant<std::uint64_t, std::int64_t, double>;

  explicit FastScanner(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  const char* begin() const { return begin_; }
  const char* position() const { return p_; }
  std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
  bool at_end() const { return p_ >= end_; }
  // The byte at the cursor; only before the end.
  char peek() const { return *p_; }
  // Consumes `c` when it is the next byte.
  bool take(char c) {
    if (p_ >= end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  // Moves past bytes the caller has already checked.
  void skip(std::size_t n) { p_ += n; }

  // Blanks between tokens.
  [[gnu::always_inline]] void blanks() {
    if (p_ < end_ && static_cast<unsigned char>(*p_) > ' ') return;
    blanks_slow();
  }

  // The string at the cursor (an opening quote). Without escapes `out`
  // views the text; with escapes it views the decoded text in a buffer that
  // the next string with escapes reuses (see in_scratch). Plain ASCII
  // strings, the usual case, are found here sixteen bytes at a time.
  bool string(std::string_view& out) {
    const char* start = p_ + 1;
    const char* q = start;
    for (; end_ - q >= 16; q += 16) {
      if (const unsigned special = special_bytes16(q); special != 0) {
        return plain_end(start, q + std::countr_zero(special), out);
      }
    }
    // Fewer than sixteen bytes left: the text's last sixteen, with the
    // flags of the bytes before q shifted out.
    if (q < end_ && end_ - begin_ >= 16) {
      const auto rest = static_cast<unsigned>(end_ - q);
      if (const unsigned special = special_bytes16(end_ - 16) >> (16 - rest); special != 0) {
        return plain_end(start, q + std::countr_zero(special), out);
      }
    }
    return string_slow(out);
  }
  // Whether a string read last views the decoded buffer, which a caller
  // keeps by copying before it reads the next string.
  bool in_scratch(std::string_view s) const { return s.data() == scratch_.data(); }

  // `word` ("true", "false", "null") at the cursor.
  bool literal(std::string_view word) {
    if (left() < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // The number at the cursor; false as well for an integer beyond 64 bits.
  bool number(Number& out);

  // Whether `c` may follow an object member's value.
  static bool closes_member(char c) { return c == ',' || c == '}' || c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

  // The text so far held no blanks, escapes or number spellings that the
  // compact writer prints otherwise. It may be false of text that is
  // compact after all ("\u0001").
  bool compact() const { return compact_; }
  // The caller's own finding of the same (a key given twice, printed once).
  void not_compact() { compact_ = false; }

 private:
  [[gnu::noinline]] void blanks_slow();
  [[gnu::noinline]] bool string_slow(std::string_view& out);
  bool hex4(unsigned& out);
  // Length of the well-formed UTF-8 sequence at the cursor, or 0.
  std::size_t utf8_len() const;

  // Flags, one bit per byte, the quotes, backslashes, control and non-ASCII
  // bytes among the sixteen at p (signed bytes below 0x20 are both of the
  // last two).
  static unsigned special_bytes16(const char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
    const __m128i low = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), low)));
  }

  // `q` is the first special byte after `start`: a closing quote ends a
  // plain string; anything else is left to string_slow.
  bool plain_end(const char* start, const char* q, std::string_view& out) {
    if (*q != '"') return string_slow(out);
    out = std::string_view(start, static_cast<std::size_t>(q - start));
    p_ = q + 1;
    return true;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  bool compact_ = true;
  std::string scratch_;  // decoded strings that held escapes
};

}  // namespace korvel::json
