#pragma once

// The CPU time of a benchmark's own threads by name (the session names its
// runtime "korvel-rt-N", its network thread "korvel-net-N", and so on).

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace bench {

// CPU time (ns) of this process's threads whose name starts with `prefix`,
// from the scheduler's own account.
inline std::uint64_t thread_cpu_ns(std::string_view prefix) {
  std::uint64_t total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    if (std::FILE* f = std::fopen((task.path() / "comm").c_str(), "r")) {
      char buffer[64] = {};
      if (std::fgets(buffer, sizeof buffer, f) != nullptr) name = buffer;
      std::fclose(f);
    }
    if (!name.starts_with(prefix)) continue;
    if (std::FILE* f = std::fopen((task.path() / "schedstat").c_str(), "r")) {
      unsigned long long ns = 0;
      if (std::fscanf(f, "%llu", &ns) == 1) total += ns;
      std::fclose(f);
    }
  }
  return total;
}

}  // namespace bench
