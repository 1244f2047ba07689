#include "core/store/node_pool.h"

namespace korvel::store {

namespace detail {

PoolCache::~PoolCache() {
  for (std::size_t c = 0; c < kPoolClasses; ++c) {
    while (Free* b = heads[c]) {
      ASAN_UNPOISON_MEMORY_REGION(b, (c + 1) * kPoolGranule);
      heads[c] = b->next;
      ::operator delete(b);
    }
    // Nodes dropped later in the thread's exit (by other thread-locals, or
    // by statics after the main thread's) go straight back to the heap.
    counts[c] = kPoolKeep;
  }
}

}  // namespace detail

}  // namespace korvel::store
