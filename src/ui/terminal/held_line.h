#pragma once

// A line as the terminal buffer holds it: one block, sized exactly, with
// the text, the style runs and, only when the line has them, its links and
// raw text. The shared line that arrives is converted once; a pane holds
// hundreds of thousands of lines, and a shared line's containers, reference
// counts and wide offsets would cost several times the text of a short
// line.
//
// The block, in order (4-byte words are host order):
//   header      8 bytes: text size, arena offset, inline run count, flags
//   extra words one 4-byte word each, when flagged: run count (past the
//               inline count), link count, raw size
//   text        the text's bytes, then the raw text's
//   runs        from the next 4-byte boundary: the style's two colour
//               words, the start (only when some run does not start where
//               the one before it ended, the first at 0), the end
//   links       from the next 8-byte boundary: HeldLink records

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "core/lines/styled_line.h"
#include "ui/terminal/line_arena.h"

namespace korvel::ui {

// A link of a held line: the byte range [start, end) and what it does.
struct HeldLink {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  lines::LinkAction action;
};

// The style runs of a held line, read from the block as lines::VtSpan.
class HeldRuns {
 public:
  class iterator {
   public:
    using value_type = lines::VtSpan;
    using difference_type = std::ptrdiff_t;
    using reference = lines::VtSpan;
    using iterator_category = std::input_iterator_tag;

    iterator() = default;
    iterator(const HeldRuns* runs, std::size_t index) : runs_(runs), index_(index) {}
    lines::VtSpan operator*() const { return (*runs_)[index_]; }
    iterator& operator++() {
      ++index_;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++index_;
      return before;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.index_ == b.index_; }

   private:
    const HeldRuns* runs_ = nullptr;
    std::size_t index_ = 0;
  };

  HeldRuns() = default;
  HeldRuns(const std::byte* at, std::uint32_t count, bool starts) : at_(at), count_(count), starts_(starts) {}

  [[nodiscard]] std::size_t size() const { return count_; }
  [[nodiscard]] bool empty() const { return count_ == 0; }
  [[nodiscard]] iterator begin() const { return {this, 0}; }
  [[nodiscard]] iterator end() const { return {this, count_}; }

  [[nodiscard]] lines::VtSpan operator[](std::size_t i) const {
    lines::VtSpan run;
    const std::byte* at = at_ + i * stride();
    std::memcpy(&run.style, at, sizeof(lines::Style));
    if (starts_) {
      run.start = word(at + sizeof(lines::Style));
      run.end = word(at + sizeof(lines::Style) + 4);
    } else {
      run.start = i == 0 ? 0 : word(at - 4);
      run.end = word(at + sizeof(lines::Style));
    }
    return run;
  }

  // Bytes of one run in the block.
  static constexpr std::size_t stride(bool starts) { return sizeof(lines::Style) + (starts ? 8 : 4); }

 private:
  static std::uint32_t word(const std::byte* at) {
    std::uint32_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
  }
  [[nodiscard]] std::size_t stride() const { return stride(starts_); }

  const std::byte* at_ = nullptr;
  std::uint32_t count_ = 0;
  bool starts_ = false;
};

// What a held line reads as: views into its block, valid while the line is
// held and not replaced. The members are named as StyledLine's.
struct HeldLineView {
  std::string_view text;
  HeldRuns spans;
  std::span<const HeldLink> links;
  std::optional<std::string_view> raw;

  // `offset` clamped to the text and moved down to the start of the
  // character it falls in (as StyledLine's).
  [[nodiscard]] std::size_t boundary_at_or_before(std::size_t offset) const;
  // The line as the runtime sent it.
  [[nodiscard]] lines::StyledLine to_styled() const;
};

// Asks the processor for the cache line at `at` (it never faults, whatever
// lies there). g++ 12 drops __builtin_prefetch of a value read no further as
// dead code, so x86 gets the instruction itself.
inline void prefetch_cache_line(const void* at) {
#if defined(__x86_64__)
  asm volatile("prefetcht0 (%0)" : : "r"(at));
#else
  __builtin_prefetch(at);
#endif
}

// Asks the processor to fetch a line that `HeldLine::hold` copies soon. A
// line comes from the connection's thread, in another core's cache, and
// the wait for it was most of the copy; fetched a few lines ahead it is
// there when the copy starts. A shared line keeps its text and runs right
// after it (see `lines::share`).
inline void prefetch_for_hold(const lines::StyledLine* line) {
  if (line == nullptr) return;
  const auto* at = reinterpret_cast<const char*>(line);
#if defined(__x86_64__)
  // g++ 12 drops __builtin_prefetch here as dead code. A line of the game
  // (about 80 bytes and eight runs) ends within 384 bytes of its start.
  asm volatile(
      "prefetcht0 (%0)\n\tprefetcht0 64(%0)\n\tprefetcht0 128(%0)\n\tprefetcht0 192(%0)\n\t"
      "prefetcht0 256(%0)\n\tprefetcht0 320(%0)"
      :
      : "r"(at));
#else
  __builtin_prefetch(at);
#endif
}

class HeldLine {
 public:
  HeldLine() = default;
  // The line copied into one block from `arena`. Lines of 4 GiB or more
  // cannot be held (std::length_error).
  [[nodiscard]] static HeldLine hold(LineArena& arena, const lines::StyledLine& line);

  HeldLine(HeldLine&& other) noexcept : header_(std::exchange(other.header_, nullptr)) {}
  HeldLine& operator=(HeldLine&& other) noexcept {
    if (this != &other) {
      reset();
      header_ = std::exchange(other.header_, nullptr);
    }
    return *this;
  }
  ~HeldLine() { reset(); }

  // Empties the handle, giving the block back.
  void reset() noexcept;

  [[nodiscard]] explicit operator bool() const { return header_ != nullptr; }
  // Asks the processor to fetch the block's header, which dropping the
  // line reads: the oldest lines went out of the cache long ago.
  void prefetch() const {
    if (header_ != nullptr) prefetch_cache_line(header_);
  }
  [[nodiscard]] bool has_links() const { return (header_->flags & kLinks) != 0; }
  // The line's parts. Keep the view in a variable of its own (or read a
  // member of `view()` directly): a reference into a temporary view, as a
  // range-for over `view().links` would bind, outlives it.
  [[nodiscard]] HeldLineView view() const;
  [[nodiscard]] std::string_view text() const;

 private:
  struct Header {
    std::uint32_t text_size;
    std::uint16_t chunk_offset;
    // Runs up to kManyRuns - 1 are counted here, more in an extra word.
    std::uint8_t run_count;
    std::uint8_t flags;
  };
  static_assert(sizeof(Header) == 8);

  static constexpr std::uint8_t kManyRuns = 0xFF;
  // Flags. The first three each add an extra word, in this order.
  static constexpr std::uint8_t kRunCount = 1;
  static constexpr std::uint8_t kLinks = 2;
  static constexpr std::uint8_t kRaw = 4;
  static constexpr std::uint8_t kRunStarts = 8;

  struct Layout;
  [[nodiscard]] Layout layout() const;
  static constexpr std::size_t extra_words(std::uint8_t flags) {
    return static_cast<std::size_t>((flags & kRunCount) != 0) + static_cast<std::size_t>((flags & kLinks) != 0) +
           static_cast<std::size_t>((flags & kRaw) != 0);
  }
  [[nodiscard]] std::uint32_t extra(int index) const {
    std::uint32_t w;
    std::memcpy(&w, reinterpret_cast<const std::byte*>(header_ + 1) + 4 * index, sizeof w);
    return w;
  }

  explicit HeldLine(Header* header) : header_(header) {}

  Header* header_ = nullptr;
};

// Where the parts of a block lie, from its header.
struct HeldLine::Layout {
  std::size_t text;
  std::size_t raw;
  std::size_t raw_size;
  std::size_t runs;
  std::uint32_t run_count;
  std::size_t links;
  std::uint32_t link_count;
};

inline HeldLine::Layout HeldLine::layout() const {
  const std::uint8_t flags = header_->flags;
  int next = 0;
  Layout l{};
  l.run_count = (flags & kRunCount) != 0 ? extra(next++) : header_->run_count;
  l.link_count = (flags & kLinks) != 0 ? extra(next++) : 0;
  l.raw_size = (flags & kRaw) != 0 ? extra(next++) : 0;
  l.text = sizeof(Header) + 4 * static_cast<std::size_t>(next);
  l.raw = l.text + header_->text_size;
  l.runs = (l.raw + l.raw_size + 3) & ~std::size_t{3};
  l.links = (l.runs + l.run_count * HeldRuns::stride((flags & kRunStarts) != 0) + 7) & ~std::size_t{7};
  return l;
}

inline std::string_view HeldLine::text() const {
  return std::string_view(reinterpret_cast<const char*>(header_) + sizeof(Header) + 4 * extra_words(header_->flags),
                          header_->text_size);
}

inline HeldLineView HeldLine::view() const {
  const Layout l = layout();
  const auto* block = reinterpret_cast<const std::byte*>(header_);
  HeldLineView v;
  v.text = std::string_view(reinterpret_cast<const char*>(block + l.text), header_->text_size);
  v.spans = HeldRuns(block + l.runs, l.run_count, (header_->flags & kRunStarts) != 0);
  if (l.link_count != 0) {
    v.links = std::span(std::launder(reinterpret_cast<const HeldLink*>(block + l.links)), l.link_count);
  }
  if ((header_->flags & kRaw) != 0) v.raw = std::string_view(reinterpret_cast<const char*>(block + l.raw), l.raw_size);
  return v;
}

}  // namespace korvel::ui
