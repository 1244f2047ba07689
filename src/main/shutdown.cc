#include "main/shutdown.h"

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

}  // namespace korvel::program
