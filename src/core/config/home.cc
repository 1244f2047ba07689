#include "core/config/home.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/log.h"

namespace korvel::config {
namespace {

// Set once before any other thread starts; read lock-free afterwards.
std::atomic<const std::filesystem::path*> g_override{nullptr};
std::mutex g_override_mutex;

std::atomic<std::shared_ptr<const std::filesystem::path>> g_test_home;

std::optional<std::filesystem::path> user_home() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home);
  }
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size < 0) size = 512;
  std::vector<char> buf(static_cast<std::size_t>(size));
  struct passwd pw{};
  struct passwd* found = nullptr;
  int rc;
  while ((rc = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found)) == ERANGE && buf.size() < (1u << 20)) {
    buf.resize(buf.size() * 2);
  }
  if (rc != 0 || found == nullptr || pw.pw_dir == nullptr || *pw.pw_dir == '\0') return std::nullopt;
  return std::filesystem::path(pw.pw_dir);
}

}  // namespace

Result<std::filesystem::path> get_korvel_home() {
  std::filesystem::path candidate;
  if (auto test_home = g_test_home.load()) {
    candidate = *test_home;
  } else if (const auto* over = g_override.load(std::memory_order_acquire)) {
    candidate = *over;
  } else {
    auto home = user_home();
    if (!home) return make_error("Failed to get user document directory");
    candidate = *home / "Documents" / "korvel";
  }
  std::error_code ec;
  std::filesystem::create_directories(candidate, ec);
  if (ec || !std::filesystem::is_directory(candidate)) {
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    return make_error(fmt::format("Failed to create korvel directory at {}", display_path(candidate)),
                      error_from_code(ec));
  }
  return candidate;
}

void set_home_override(std::filesystem::path path) {
  std::lock_guard lock(g_override_mutex);
  if (g_override.load(std::memory_order_acquire) == nullptr) {
    // Leaked on purpose: readers hold the raw pointer for the process's life.
    g_override.store(new std::filesystem::path(std::move(path)), std::memory_order_release);
    return;
  }
  logger("korvel_core")->warn("korvel home directory override already set; ignoring later override");
}

namespace testing {
void set_test_home(std::optional<std::filesystem::path> path) {
  g_test_home.store(path ? std::make_shared<const std::filesystem::path>(std::move(*path)) : nullptr);
}
}  // namespace testing

}  // namespace korvel::config
