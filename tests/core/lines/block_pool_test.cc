#include "core/lines/block_pool.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's count of the bytes in use (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace korvel::lines {
namespace {

struct Live {
  char* at;
  std::size_t size;
  char fill;
};

// Every live block holds its own fill in full: no two overlap.
void expect_intact(const std::vector<Live>& live) {
  for (const auto& b : live) {
    ASSERT_TRUE(std::all_of(b.at, b.at + b.size, [&](char c) { return c == b.fill; })) << "block of " << b.size;
  }
}

Live make(std::size_t size, char fill) {
  auto* at = static_cast<char*>(allocate_block(size));
  std::memset(at, fill, size);
  return {at, size, fill};
}

TEST(BlockPool, BlocksOfEverySizeAreAlignedWholeAndApartAcrossReuse) {
  const std::vector<std::size_t> sizes = {0, 1, 15, 16, 47, 48, 49, 100, 500, 1000, 1007, 1008, 1009, 4096, 70000};
  std::vector<Live> live;
  char fill = 1;
  for (int round = 0; round < 3; ++round) {
    for (int copies = 0; copies < 200; ++copies) {
      for (const std::size_t size : sizes) live.push_back(make(size, fill++));
    }
    expect_intact(live);
    for (const auto& b : live) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.at) % __STDCPP_DEFAULT_NEW_ALIGNMENT__, 0u);
    }
    // Every other one goes, so the next round is made partly of freed blocks.
    std::vector<Live> kept;
    for (std::size_t i = 0; i < live.size(); ++i) {
      if (i % 2 == 0) {
        free_block(live[i].at);
      } else {
        kept.push_back(live[i]);
      }
    }
    live = std::move(kept);
  }
  expect_intact(live);
  for (const auto& b : live) free_block(b.at);
  free_block(nullptr);
}

TEST(BlockPool, BlocksDroppedOnAnotherThreadMakeTheNextOnesAndAnEndingThreadLeavesNoneBehind) {
  constexpr int kCount = 2000;
  std::vector<char*> made;
  for (int i = 0; i < kCount; ++i) made.push_back(static_cast<char*>(allocate_block(200)));
  const std::set<char*> first(made.begin(), made.end());
  // Another thread drops them all and ends, as a session's does.
  std::thread([&] {
    for (char* p : made) free_block(p);
    std::vector<char*> own;
    for (int i = 0; i < 10; ++i) own.push_back(static_cast<char*>(allocate_block(200)));
    for (char* p : own) free_block(p);  // still in its cache when it ends
  }).join();
  std::vector<Live> again;
  std::size_t reused = 0;
  for (int i = 0; i < kCount; ++i) {
    again.push_back(make(200, static_cast<char>(i % 100 + 1)));
    reused += first.count(again.back().at);
  }
  EXPECT_GT(reused, 0u) << "the dropped blocks come back to the thread that makes lines";
  expect_intact(again);
  for (const auto& b : again) free_block(b.at);
}

// The bytes the program holds of the heap. Under AddressSanitizer malloc is
// its own and glibc's statistics stay at zero, so its count is asked.
std::size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 mi = ::mallinfo2();
  return mi.uordblks + mi.hblkhd;
#endif
}

// Blocks a closed session's thread dropped wait in the pool; releasing them
// hands their memory back to the heap, and the pool then makes new blocks
// as before.
TEST(BlockPool, ReleasedPoolBlocksGoBackToTheHeap) {
  constexpr int kCount = 4000;
  std::vector<char*> made;
  for (int i = 0; i < kCount; ++i) made.push_back(static_cast<char*>(allocate_block(200)));
  std::thread([&] {
    for (char* p : made) free_block(p);
  }).join();
  const std::size_t pooled = heap_in_use();
  release_pooled_blocks();
  const std::size_t released = heap_in_use();
  // Most of the 4000 blocks of 256 bytes were in the pool (a thread's hands
  // hold at most 128 of a size, and the ending thread freed those itself).
  ASSERT_LT(released, pooled);
  EXPECT_GE(pooled - released, std::size_t{3000} * 256);
  std::vector<Live> again;
  for (int i = 0; i < 300; ++i) again.push_back(make(200, static_cast<char>(i % 100 + 1)));
  expect_intact(again);
  for (const auto& b : again) free_block(b.at);
  release_pooled_blocks();
}

}  // namespace
}  // namespace korvel::lines
