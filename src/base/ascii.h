#pragma once

// ASCII case folding, byte comparison and the test for ASCII text, word at a
// time: the short keys and names that dominate the store, GMCP module names
// and producer keys compare without a library call or a folded copy, and a
// game line is known to be ASCII in a pass of a word a step.

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace korvel {

namespace bytes {
[[gnu::always_inline]] inline std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
[[gnu::always_inline]] inline std::uint32_t load4(const char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}
// The 1 to 7 bytes at p as one zero-padded word (overlapping loads; a byte
// read twice lands in the same place both times).
[[gnu::always_inline]] inline std::uint64_t load_small(const char* p, std::size_t n) {
  if (n >= 4) return load4(p) | (std::uint64_t{load4(p + n - 4)} << ((n - 4) * 8));
  const auto b = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])} << (i * 8); };
  return b(0) | b(n / 2) | b(n - 1);
}
// A-Z turned into a-z in all eight bytes of a word at once.
[[gnu::always_inline]] inline std::uint64_t ascii_lower8(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  const std::uint64_t low7 = w & ~kHighs;
  const std::uint64_t from_a = low7 + kOnes * (0x80 - 'A');      // high bit set for >= 'A'
  const std::uint64_t past_z = low7 + kOnes * (0x80 - 'Z' - 1);  // high bit set for > 'Z'
  const std::uint64_t upper = (from_a ^ past_z) & ~w & kHighs;
  return w | (upper >> 2);
}
// Whether the n bytes at p and at q agree word by word once each side's
// words have passed through its own transform (word loads, overlapping at
// the tail; no library call for the short keys and values that dominate the
// store).
template <typename FromP, typename FromQ>
[[gnu::always_inline]] inline bool words_agree(const char* p, const char* q, std::size_t n, FromP from_p,
                                               FromQ from_q) {
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      if (from_p(load8(p + i)) != from_q(load8(q + i))) return false;
    }
    return from_p(load8(p + n - 8)) == from_q(load8(q + n - 8));
  }
  return n == 0 || from_p(load_small(p, n)) == from_q(load_small(q, n));
}
struct AsIs {
  std::uint64_t operator()(std::uint64_t w) const { return w; }
};
struct Lowered {
  std::uint64_t operator()(std::uint64_t w) const { return ascii_lower8(w); }
};
}  // namespace bytes

// How many bytes from the start of `text` are ASCII, a word at a time (the
// first high bit in a little-endian word is its lowest set one); a tail
// shorter than a word is the last word again, without the bytes already
// looked at.
inline std::size_t ascii_prefix(std::string_view text) {
  static_assert(std::endian::native == std::endian::little);
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const char* p = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    if (const std::uint64_t high = bytes::load8(p + i) & kHigh) return i + std::countr_zero(high) / 8;
  }
  if (i == size) return size;
  if (size >= 8) {
    const std::uint64_t high = (bytes::load8(p + size - 8) & kHigh) >> (8 * (8 - (size - i)));
    return high != 0 ? i + std::countr_zero(high) / 8 : size;
  }
  while (i < size && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}
inline bool is_ascii(std::string_view text) { return ascii_prefix(text) == text.size(); }

// Byte equality.
[[gnu::always_inline]] inline bool same_bytes(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n > 32) return std::memcmp(a.data(), b.data(), n) == 0;
  return bytes::words_agree(a.data(), b.data(), n, bytes::AsIs{}, bytes::AsIs{});
}

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// Whether `spelling` folds to `folded`, without making the folded copy.
[[gnu::always_inline]] inline bool folds_to(std::string_view folded, std::string_view spelling) {
  return folded.size() == spelling.size() &&
         bytes::words_agree(folded.data(), spelling.data(), folded.size(), bytes::AsIs{}, bytes::Lowered{});
}
std::string ascii_lower(std::string_view s);
// A-Z turned into a-z in the n bytes at p, eight at a time where it can.
void ascii_lower_in_place(char* p, std::size_t n);
// Equality with ASCII case folded on both sides.
[[gnu::always_inline]] inline bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         bytes::words_agree(a.data(), b.data(), a.size(), bytes::Lowered{}, bytes::Lowered{});
}

// A borrowed spelling used as a lookup key. Short spellings are folded in a
// fixed buffer, longer ones in a temporary copy.
class Fold {
 public:
  explicit Fold(std::string_view spelling) {
    char* dst = buf_;
    if (spelling.size() > sizeof(buf_)) {
      heap_ = std::make_unique<char[]>(spelling.size());
      dst = heap_.get();
    }
    const std::size_t n = spelling.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      const std::uint64_t w = bytes::ascii_lower8(bytes::load8(spelling.data() + i));
      std::memcpy(dst + i, &w, 8);
    }
    for (; i < n; ++i) dst[i] = ascii_lower(spelling[i]);
    folded_ = std::string_view(dst, n);
  }
  Fold(const Fold&) = delete;
  Fold& operator=(const Fold&) = delete;
  std::string_view folded() const { return folded_; }

 private:
  char buf_[64];
  std::unique_ptr<char[]> heap_;
  std::string_view folded_;
};

}  // namespace korvel
