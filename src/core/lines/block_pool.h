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
// Frees the blocks waiting in the pool and in the calling thread's hands.
// Pooled blocks were made in the arenas of the threads that made their
// lines (a closed session's connection thread among them), and each keeps
// its page there from going back to the system; once a session is gone
// they are handed back before the heap is trimmed.
void release_pooled_blocks() noexcept;

}  // namespace korvel::lines
