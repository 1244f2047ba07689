#pragma once

// Per-thread free lists for the session store's small blocks: the node
// tree's objects and entry lists, and what a flush hands out with every
// message.

#include <cstddef>
#include <cstdint>
#include <new>

#include <sanitizer/asan_interface.h>

namespace korvel::store {

namespace detail {

// Blocks for the node tree's objects and entry lists, kept for reuse by the
// thread that freed them. Every GMCP message builds a few objects and drops
// as many from an older generation, all of a handful of sizes; a short free
// list per size class serves them without going through malloc. A thread
// keeps at most kPoolKeep blocks per class and frees them when it ends;
// larger blocks go straight to the heap. Blocks on a free list are poisoned
// for the address sanitizer, so a use after free is still caught.
inline constexpr std::size_t kPoolGranule = 64;
inline constexpr std::size_t kPoolClasses = 16;  // blocks up to 1 KiB
inline constexpr std::uint32_t kPoolKeep = 32;

struct PoolCache {
  struct Free {
    Free* next;
  };
  Free* heads[kPoolClasses] = {};
  std::uint32_t counts[kPoolClasses] = {};
  constexpr PoolCache() = default;
  PoolCache(const PoolCache&) = delete;
  PoolCache& operator=(const PoolCache&) = delete;
  ~PoolCache();
};

inline thread_local PoolCache pool_cache;

inline void* pool_allocate(std::size_t bytes) {
  if (bytes == 0 || bytes > kPoolGranule * kPoolClasses) return ::operator new(bytes);
  const std::size_t c = (bytes - 1) / kPoolGranule;
  PoolCache& cache = pool_cache;
  if (PoolCache::Free* b = cache.heads[c]) {
    ASAN_UNPOISON_MEMORY_REGION(b, (c + 1) * kPoolGranule);
    cache.heads[c] = b->next;
    --cache.counts[c];
    return b;
  }
  return ::operator new((c + 1) * kPoolGranule);
}

inline void pool_deallocate(void* p, std::size_t bytes) noexcept {
  if (bytes == 0 || bytes > kPoolGranule * kPoolClasses) {
    ::operator delete(p);
    return;
  }
  const std::size_t c = (bytes - 1) / kPoolGranule;
  PoolCache& cache = pool_cache;
  if (cache.counts[c] >= kPoolKeep) {
    ::operator delete(p);
    return;
  }
  auto* b = static_cast<PoolCache::Free*>(p);
  b->next = cache.heads[c];
  cache.heads[c] = b;
  ++cache.counts[c];
  ASAN_POISON_MEMORY_REGION(b, (c + 1) * kPoolGranule);
}

}  // namespace detail

// The allocator of the tree's objects and entry lists (see PoolCache), and
// of other small blocks the store makes and drops with every message.
template <class T>
struct NodeAllocator {
  using value_type = T;
  NodeAllocator() = default;
  template <class U>
  NodeAllocator(const NodeAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(detail::pool_allocate(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { detail::pool_deallocate(p, n * sizeof(T)); }
  template <class U>
  friend bool operator==(const NodeAllocator&, const NodeAllocator<U>&) noexcept {
    return true;
  }
};

}  // namespace korvel::store
