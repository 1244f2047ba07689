#include "main/shutdown.h"

#include "core/runtime/registry.h"

namespace korvel::program {

std::size_t join_runtime_threads() {
  std::size_t joined = 0;
  for (auto threads = session::registry::take_runtime_threads(); !threads.empty();
       threads = session::registry::take_runtime_threads()) {
    while (!threads.empty()) {
      if (threads.back().joinable()) threads.back().join();
      threads.pop_back();
      ++joined;
    }
  }
  return joined;
}

}  // namespace korvel::program
