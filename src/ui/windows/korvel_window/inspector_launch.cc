#include "ui/windows/korvel_window/inspector_launch.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/log.h"

extern char** environ;

namespace korvel::ui::korvel_window {

namespace fs = std::filesystem;

namespace {

std::shared_ptr<spdlog::logger> window_log() { return logger("korvel_ui::windows::korvel_window"); }

bool is_executable_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The children are reaped off the user-interface thread, so an inspector the
// user closed does not linger as a zombie while korvel runs.
void reap_in_background(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

InspectorSearch current_inspector_search() {
  InspectorSearch where;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // A path without a parent (empty, or a root) leaves only the search path.
  if (!ec && exe.has_parent_path() && exe.has_relative_path()) where.executable_dir = exe.parent_path();
  if (const char* path = std::getenv("PATH"); path != nullptr) where.search_path = path;
  return where;
}

std::string inspector_address_text(const boost::asio::ip::tcp::endpoint& address) {
  const auto ip = address.address();
  if (ip.is_v6()) return fmt::format("[{}]:{}", ip.to_string(), address.port());
  return fmt::format("{}:{}", ip.to_string(), address.port());
}

std::vector<fs::path> inspector_places(const fs::path& executable_dir) {
  // Beside korvel (an install that keeps both in one folder), the build
  // tree's own folder for it (build/src/main/korvel beside
  // build/src/inspector/), and an install's folder for helper programs.
  return {executable_dir, (executable_dir / ".." / "inspector").lexically_normal(),
          (executable_dir / ".." / "libexec" / "korvel").lexically_normal()};
}

Result<fs::path> find_inspector(const InspectorSearch& where) {
  if (where.executable_dir) {
    for (const fs::path& place : inspector_places(*where.executable_dir)) {
      fs::path candidate = place / kInspectorProgram;
      if (is_executable_file(candidate)) return candidate;
    }
  }
  std::string_view rest = where.search_path;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    // An empty entry would mean the working directory, which is not a place
    // to pick up programs from.
    if (entry.empty()) continue;
    fs::path candidate = fs::path(entry) / kInspectorProgram;
    if (is_executable_file(candidate)) return candidate;
  }
  std::string places;
  if (where.executable_dir) {
    for (const fs::path& place : inspector_places(*where.executable_dir)) places += display_path(place) + ", ";
  }
  return make_error(fmt::format(fmt::runtime(kInspectorMissing), kInspectorProgram, places));
}

Status spawn_inspector(const boost::asio::ip::tcp::endpoint& address, const InspectorSearch& where) {
  const std::string argument = inspector_address_text(address);
  auto program = find_inspector(where);
  if (!program) {
    const fs::path expected =
        where.executable_dir ? *where.executable_dir / kInspectorProgram : fs::path(kInspectorProgram);
    window_log()->warn("Failed to launch {}: {}", display_path(expected), program.error().message());
    return std::unexpected(program.error());
  }
  const std::string path = program->string();
  std::vector<char*> argv = {const_cast<char*>(path.c_str()), const_cast<char*>(argument.c_str()), nullptr};
  // The child gets the standard streams and nothing else: an inherited game
  // socket would keep the connection open after korvel closes it, and an
  // inherited listening socket would keep a reloaded inspector from binding
  // its address again.
  posix_spawn_file_actions_t actions;
  int err = ::posix_spawn_file_actions_init(&actions);
  pid_t pid = 0;
  if (err == 0) {
    err = ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (err == 0) err = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
  }
  if (err != 0) {
    const Error cause = error_from_errno(err);
    window_log()->warn("Failed to launch {}: {}", display_path(*program), cause.message());
    return make_error(
        fmt::format("Couldn't start the script inspector {}: {}", display_path(*program), cause.message()));
  }
  window_log()->info("Launched korvel_inspector for {}", argument);
  reap_in_background(pid);
  return {};
}

}  // namespace korvel::ui::korvel_window
