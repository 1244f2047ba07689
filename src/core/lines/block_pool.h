#pragma once

// The memory of line blocks. A line is mostly made on a connection's thread
// and dropped on another (the session's, or the interface's): straight
// through malloc, each drop then takes the lock of the making thread's arena
// while that thread takes it to make the next line. Freed blocks wait here
// instead, by size, in batches that move between threads under one lock, and
// the next lines are made from them.

#include <cstddef>

namespace korvel::lines {

// At least `bytes`, aligned for any standard type. Throws std::bad_alloc.
void* allocate_block(std::size_t bytes);
// A block from `allocate_block`, from any thread.
void free_block(void* block) noexcept;

}  // namespace korvel::lines
