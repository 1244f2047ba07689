/*
 * Reads the process's file log back from a remembered offset; both the constructor and text flush
 * first, so that buffered records reach the file.
 */
#include "support/log_capture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/log.h"
#include "support/temp_home.h"

namespace korvel::test {
namespace {

const std::filesystem::path& log_path() {
  static TempDir dir;
  // Static, so the log is installed once per process, on first use.
  static const std::filesystem::path path = [] {
    std::filesystem::path p = dir.path() / "korvel.log";
    if (auto installed = install_file_log(p, spdlog::level::debug); !installed) {
      ADD_FAILURE() << "cannot capture the log: " << installed.error().full();
    }
    return p;
  }();
  return path;
}

}  // namespace

LogCapture::LogCapture() {
  flush_logs();
  std::error_code ec;
  start_ = std::filesystem::file_size(log_path(), ec);
  if (ec) start_ = 0;
}

std::string LogCapture::text() const {
  flush_logs();
  std::ifstream in(log_path(), std::ios::binary);
  // Skips what was logged before this capture.
  in.seekg(static_cast<std::streamoff>(start_));
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace korvel::test
