#include "main/shutdown.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "core/runtime/registry.h"

namespace korvel::program {

std::size_t join_runtime_threads() {
  std::size_t joined = 0;
  for (;;) {
    // A session nobody closed, or one whose script never returns, would
    // hold the join for ever; the registry's shutdown ends both. Each round
    // asks again, for the sessions started meanwhile.
    runtime::registry::shut_down_all();
    auto threads = runtime::registry::take_runtime_threads();
    if (threads.empty()) return joined;
    while (!threads.empty()) {
      if (threads.back().joinable()) threads.back().join();
      threads.pop_back();
      ++joined;
    }
  }
}

std::optional<std::size_t> join_runtime_threads_within(std::chrono::milliseconds deadline) {
  // Shared with the joining thread, which outlives this call when it is stuck.
  struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::size_t> joined;
  };
  auto outcome = std::make_shared<Outcome>();
  std::thread([outcome] {
    const std::size_t joined = join_runtime_threads();
    std::lock_guard lock(outcome->mutex);
    outcome->joined = joined;
    outcome->done.notify_all();
  }).detach();
  std::unique_lock lock(outcome->mutex);
  outcome->done.wait_for(lock, deadline, [&] { return outcome->joined.has_value(); });
  return outcome->joined;
}

}  // namespace korvel::program
