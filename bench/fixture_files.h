#pragma once

// The files a benchmark lays out in its temporary home. A benchmark that
// cannot set up has nothing to measure: it says why and ends.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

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

}  // namespace bench
