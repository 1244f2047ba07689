#pragma once

// Where a terminal buffer keeps the blocks of its held lines: 64 KiB chunks
// filled front to back. A buffer drops its lines oldest first, so its
// chunks empty in the order they filled and each goes back to the heap as a
// whole; a line's block pays neither the heap's header nor its rounding.
// An older line replaced in the middle (an edit) leaves its old block
// unused until its chunk empties.
// A block remembers how far it lies from its chunk's start, so a block can
// be given back without the arena, even after the arena is gone.

#include <cstddef>
#include <cstdint>

namespace korvel::ui {

// One block handed out by a LineArena.
struct ArenaBlock {
  std::byte* at = nullptr;
  // The distance from the chunk's start in units of kArenaGranule, or
  // kOwnAllocation for a block that has a heap allocation of its own.
  std::uint16_t chunk_offset = 0;
};

// Blocks start on multiples of this; it bounds a chunk to 256 KiB with a
// 16-bit offset.
inline constexpr std::size_t kArenaGranule = 4;
inline constexpr std::uint16_t kOwnAllocation = 0xFFFF;

class LineArena {
 public:
  static constexpr std::size_t kChunkBytes = 64 * 1024;
  // Larger blocks get an allocation of their own, so that no chunk loses
  // more than this to a tail too short for the next block.
  static constexpr std::size_t kMaxChunkBlock = kChunkBytes / 8;
  // How far past a new block the arena fetches for the blocks to come.
  static constexpr std::size_t kWriteAhead = 512;

  LineArena() = default;
  LineArena(LineArena&& other) noexcept;
  LineArena& operator=(LineArena&& other) noexcept;
  ~LineArena();

  // `bytes` of storage starting on a multiple of `alignment` (a power of
  // two from kArenaGranule to 16).
  [[nodiscard]] ArenaBlock allocate(std::size_t bytes, std::size_t alignment);

  // Gives a block back. The newest block of the chunk being filled is taken
  // back in place, so a line replaced right after it was made (the open
  // line growing by fragments) leaves no hole.
  static void release(ArenaBlock block) noexcept;

 private:
  // The head of every chunk; the blocks follow it.
  struct Chunk {
    // Blocks handed out and not given back.
    std::uint32_t live = 0;
    // Bytes taken from the chunk's start, this head included.
    std::uint32_t used = 0;
    // Where the newest block starts, 0 when it is not known.
    std::uint32_t last = 0;
    // The arena has moved on to another chunk (or is gone): the last block
    // given back frees the chunk.
    bool retired = false;
  };

  // A new chunk or a block of its own.
  [[nodiscard]] ArenaBlock allocate_slow(std::size_t bytes, std::size_t alignment);
  void retire_current() noexcept;

  Chunk* current_ = nullptr;
};

// Inline: one block is taken for every line that arrives.
inline ArenaBlock LineArena::allocate(std::size_t bytes, std::size_t alignment) {
  bytes = (bytes + kArenaGranule - 1) & ~(kArenaGranule - 1);
  if (current_ != nullptr && bytes <= kMaxChunkBlock) {
    const std::size_t at = (current_->used + alignment - 1) & ~(alignment - 1);
    if (at + bytes <= kChunkBytes) {
      current_->used = static_cast<std::uint32_t>(at + bytes);
      current_->last = static_cast<std::uint32_t>(at);
      ++current_->live;
      // The chunk fills front to back with memory that the oldest lines
      // left long ago: asking for the blocks a few lines on ahead, to be
      // written, hides the wait for them.
      if (at + bytes + kWriteAhead + 64 <= kChunkBytes) {
        const auto* ahead = reinterpret_cast<const char*>(current_) + at + bytes + kWriteAhead;
#if defined(__x86_64__)
        asm volatile("prefetchw (%0)\n\tprefetchw 64(%0)" : : "r"(ahead));
#else
        __builtin_prefetch(ahead, 1);
        __builtin_prefetch(ahead + 64, 1);
#endif
      }
      return ArenaBlock{reinterpret_cast<std::byte*>(current_) + at, static_cast<std::uint16_t>(at / kArenaGranule)};
    }
  }
  return allocate_slow(bytes, alignment);
}

}  // namespace korvel::ui
