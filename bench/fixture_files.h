#pragma once

// The files a benchmark lays out in its temporary home. A benchmark that
// cannot set up has nothing to measure: it says why and ends.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

namespace bench {

inline void write_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) {
    std::fprintf(stderr, "benchmark: cannot write %s\n", path.c_str());
    std::abort();
  }
}

// A folder under the system's temporary one, named for the benchmark and
// this process, removed when the program ends. Hold it as a global.
class TempHome {
 public:
  explicit TempHome(std::string_view name)
      : path_(std::filesystem::temp_directory_path() /
              ("korvel-bench-" + std::string(name) + "-" + std::to_string(::getpid()))) {}
  ~TempHome() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace bench
