/*
 * Starts and frees the chunks behind the inline allocate(), and takes blocks back. A chunk is
 * freed by whichever comes last, its retirement or the release of its last live block. The counts
 * are plain fields without a lock, so an arena and its blocks must not be used from two threads at
 * once.
 */
#include "ui/terminal/line_arena.h"

#include <new>
#include <utility>

namespace korvel::ui {

namespace {

constexpr std::size_t align_up(std::size_t n, std::size_t alignment) {
  return (n + alignment - 1) / alignment * alignment;
}

// 65536 / 4 gives 16384, well below the mark 0xFFFF.
static_assert(LineArena::kChunkBytes / kArenaGranule <= kOwnAllocation,
              "every offset in a chunk must fit below the own-allocation mark");

}  // namespace

LineArena::LineArena(LineArena&& other) noexcept : current_(std::exchange(other.current_, nullptr)) {}

LineArena& LineArena::operator=(LineArena&& other) noexcept {
  if (this != &other) {
    retire_current();
    current_ = std::exchange(other.current_, nullptr);
  }
  return *this;
}

LineArena::~LineArena() { retire_current(); }

void LineArena::retire_current() noexcept {
  if (current_ == nullptr) return;
  if (current_->live == 0) {
    ::operator delete(current_);
  } else {
    current_->retired = true;
  }
  current_ = nullptr;
}

ArenaBlock LineArena::allocate_slow(std::size_t bytes, std::size_t alignment) {
  if (bytes > kMaxChunkBlock) return ArenaBlock{static_cast<std::byte*>(::operator new(bytes)), kOwnAllocation};
  // operator new aligns to 16, which covers every alignment asked for.
  void* storage = ::operator new(kChunkBytes);
  // Only once the new storage is there: if operator new throws, the arena keeps its current chunk.
  retire_current();
  current_ = ::new (storage) Chunk;
  const std::size_t at = align_up(sizeof(Chunk), alignment);
  current_->used = static_cast<std::uint32_t>(at + bytes);
  current_->last = static_cast<std::uint32_t>(at);
  current_->live = 1;
  return ArenaBlock{static_cast<std::byte*>(storage) + at, static_cast<std::uint16_t>(at / kArenaGranule)};
}

void LineArena::release(ArenaBlock block) noexcept {
  if (block.at == nullptr) return;
  if (block.chunk_offset == kOwnAllocation) {
    ::operator delete(block.at);
    return;
  }
  const std::size_t offset = std::size_t{block.chunk_offset} * kArenaGranule;
  auto* chunk = std::launder(reinterpret_cast<Chunk*>(block.at - offset));
  --chunk->live;
  if (chunk->retired) {
    if (chunk->live == 0) ::operator delete(chunk);
    return;
  }
  if (chunk->live == 0) {
    // The chunk being filled holds nothing any more: start it over.
    chunk->used = sizeof(Chunk);
    // Offset 0 is the chunk's own head, so it matches no block.
    chunk->last = 0;
  } else if (chunk->last == offset) {
    // With the newest block at 60 and used at 100, releasing it sets used back to 60 for the next
    // block. Where the block before it starts is not recorded, so only one block can be taken back
    // this way until another is allocated.
    chunk->used = chunk->last;
    chunk->last = 0;
  }
}

}  // namespace korvel::ui
