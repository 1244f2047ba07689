#include "core/lines/block_pool.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include <sanitizer/asan_interface.h>

namespace korvel::lines {
namespace {

// Sizes up to 1 KiB, in steps of 64 bytes, are kept; larger blocks (long
// lines, rare) go straight to the heap.
constexpr std::size_t kStep = 64;
constexpr std::size_t kClasses = 16;
// Blocks move between a thread and the pool this many at a time.
constexpr std::size_t kBatch = 64;
// The pool keeps at most this many bytes; blocks beyond it are freed.
constexpr std::size_t kMostPooledBytes = std::size_t{4} << 20;
// How much of the next block at hand is fetched ahead (a game line's block
// is mostly within it).
constexpr std::size_t kCacheLine = 64;
constexpr std::size_t kPrefetchedBytes = 6 * kCacheLine;

// In front of every block: its size class, or kClasses when not pooled. The
// header keeps the block after it aligned as `operator new` would.
struct alignas(__STDCPP_DEFAULT_NEW_ALIGNMENT__) Header {
  std::size_t size_class;
};

constexpr std::size_t class_bytes(std::size_t size_class) { return (size_class + 1) * kStep; }

using Batch = std::vector<Header*>;

struct Pool {
  std::mutex mutex;
  std::array<std::vector<Batch>, kClasses> batches;
  std::size_t bytes = 0;

  static Pool& instance() {
    // Never destroyed: lines may still be freed during static destruction.
    static Pool* const pool = new Pool;
    return *pool;
  }
};

// What a block waiting in a cache or the pool holds after its header cannot
// be read or written under AddressSanitizer, so a line used after its drop
// is still caught.
void poison(Header* h) { ASAN_POISON_MEMORY_REGION(h + 1, class_bytes(h->size_class) - sizeof(Header)); }
void unpoison(Header* h) { ASAN_UNPOISON_MEMORY_REGION(h + 1, class_bytes(h->size_class) - sizeof(Header)); }

void free_all(Batch& blocks) noexcept {
  for (Header* h : blocks) {
    unpoison(h);
    ::operator delete(h);
  }
  blocks.clear();
}

// Each thread's blocks at hand. A thread that ends frees what it holds; a
// line dropped later in its ending (by another thread-local object) is freed
// straight away.
thread_local bool cache_gone = false;

struct Cache {
  std::array<Batch, kClasses> free;
  ~Cache() {
    cache_gone = true;
    for (auto& blocks : free) free_all(blocks);
  }
};

Cache& cache() {
  thread_local Cache c;
  return c;
}

Header* take(std::size_t size_class) {
  if (cache_gone) return nullptr;
  Batch& mine = cache().free[size_class];
  if (mine.empty()) {
    Pool& pool = Pool::instance();
    Batch got;
    {
      const std::lock_guard lock(pool.mutex);
      auto& waiting = pool.batches[size_class];
      if (!waiting.empty()) {
        got = std::move(waiting.back());
        waiting.pop_back();
        pool.bytes -= got.size() * class_bytes(size_class);
      }
    }
    if (got.empty()) return nullptr;
    if (mine.capacity() == 0) mine.reserve(2 * kBatch);
    mine.swap(got);
  }
  Header* h = mine.back();
  mine.pop_back();
  unpoison(h);
  // The next block was last written by the thread that dropped its line:
  // it is fetched for writing while this one is filled.
  if (!mine.empty()) {
    const char* next = reinterpret_cast<const char*>(mine.back());
    const std::size_t bytes = std::min<std::size_t>(class_bytes(size_class), kPrefetchedBytes);
    for (std::size_t at = 0; at < bytes; at += kCacheLine) __builtin_prefetch(next + at, 1, 3);
  }
  return h;
}

void give_back(Header* h) noexcept {
  const std::size_t size_class = h->size_class;
  if (cache_gone) {
    ::operator delete(h);
    return;
  }
  Batch& mine = cache().free[size_class];
  if (mine.size() < 2 * kBatch) {
    if (mine.capacity() == 0) {
      try {
        mine.reserve(2 * kBatch);
      } catch (const std::bad_alloc&) {
        ::operator delete(h);
        return;
      }
    }
    mine.push_back(h);
    poison(h);
    return;
  }
  // The older half goes to the pool for other threads, or is freed when the
  // pool is full.
  Batch out;
  try {
    out.assign(mine.begin(), mine.begin() + kBatch);
  } catch (const std::bad_alloc&) {
    ::operator delete(h);
    return;
  }
  mine.erase(mine.begin(), mine.begin() + kBatch);
  mine.push_back(h);
  poison(h);
  Pool& pool = Pool::instance();
  {
    const std::lock_guard lock(pool.mutex);
    const std::size_t bytes = out.size() * class_bytes(size_class);
    if (pool.bytes + bytes <= kMostPooledBytes) {
      try {
        pool.batches[size_class].push_back(std::move(out));
        pool.bytes += bytes;
        return;
      } catch (const std::bad_alloc&) {
      }
    }
  }
  free_all(out);
}

}  // namespace

void* allocate_block(std::size_t bytes) {
  const std::size_t total = bytes + sizeof(Header);
  const std::size_t size_class = (total + kStep - 1) / kStep - 1;
  if (size_class >= kClasses) {
    auto* h = static_cast<Header*>(::operator new(total));
    h->size_class = kClasses;
    return h + 1;
  }
  Header* h = take(size_class);
  if (h == nullptr) {
    h = static_cast<Header*>(::operator new(class_bytes(size_class)));
    h->size_class = size_class;
  }
  return h + 1;
}

void release_pooled_blocks() noexcept {
  std::array<std::vector<Batch>, kClasses> taken;
  {
    Pool& pool = Pool::instance();
    const std::lock_guard lock(pool.mutex);
    taken.swap(pool.batches);
    pool.bytes = 0;
  }
  for (auto& batches : taken) {
    for (Batch& blocks : batches) free_all(blocks);
  }
  if (!cache_gone) {
    for (Batch& blocks : cache().free) free_all(blocks);
  }
}

void free_block(void* block) noexcept {
  if (block == nullptr) return;
  Header* h = static_cast<Header*>(block) - 1;
  if (h->size_class >= kClasses) {
    ::operator delete(h);
    return;
  }
  give_back(h);
}

}  // namespace korvel::lines
