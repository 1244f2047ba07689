#include "core/store/node_pool.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace korvel::store {
namespace {

TEST(NodePool, ReusesBlocksOfTheirOwnSizeClassOnly) {
  // Requests up to 1 KiB come from per-thread free lists in 64-byte
  // classes; a freed block serves the next request of its class whole.
  struct Case {
    std::size_t bytes;
    bool pooled;
  };
  for (const Case c : {Case{1, true}, Case{63, true}, Case{64, true}, Case{65, true}, Case{1000, true},
                       Case{1024, true}, Case{1025, false}, Case{5000, false}}) {
    SCOPED_TRACE(c.bytes);
    void* a = detail::pool_allocate(c.bytes);
    std::memset(a, 0xAB, c.bytes);
    // A block is listed for reuse while its class's list has room.
    const std::size_t cls = (c.bytes - 1) / detail::kPoolGranule;
    const auto has_room = [&] { return c.pooled && detail::pool_cache.counts[cls] < detail::kPoolKeep; };
    bool listed = has_room();
    detail::pool_deallocate(a, c.bytes);
    // The same class again: the very block when listed, every byte usable.
    const std::size_t again = c.pooled ? cls * detail::kPoolGranule + 1 : c.bytes;
    void* b = detail::pool_allocate(again);
    if (listed) {
      EXPECT_EQ(b, a);
    }
    std::memset(b, 0xCD, again);
    // Another class never gets it while it waits on its list.
    void* other = detail::pool_allocate(c.bytes + detail::kPoolGranule);
    listed = has_room();
    detail::pool_deallocate(b, again);
    void* d = detail::pool_allocate(c.bytes + detail::kPoolGranule);
    if (listed) {
      EXPECT_NE(d, b);
    }
    detail::pool_deallocate(other, c.bytes + detail::kPoolGranule);
    detail::pool_deallocate(d, c.bytes + detail::kPoolGranule);
  }
}

TEST(NodePool, KeepsABoundedNumberOfBlocksPerThread) {
  const std::size_t c = 300 / detail::kPoolGranule;
  std::vector<void*> blocks;
  for (std::uint32_t i = 0; i < detail::kPoolKeep + 16; ++i) blocks.push_back(detail::pool_allocate(300));
  for (void* b : blocks) detail::pool_deallocate(b, 300);
  EXPECT_EQ(detail::pool_cache.counts[c], detail::kPoolKeep);
}

}  // namespace
}  // namespace korvel::store
