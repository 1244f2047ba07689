#pragma once

// The counters of a mapper's operation queue (operation_queue.h), which the
// windows read to tell the user of refused writes.

#include <atomic>
#include <cstdint>

namespace korvel::mapper {

// queued - succeeded - failed is what is still queued or running.
struct MapperStats {
  std::atomic<std::uint64_t> queued{0};
  std::atomic<std::uint64_t> succeeded{0};
  std::atomic<std::uint64_t> failed{0};
};

}  // namespace korvel::mapper
