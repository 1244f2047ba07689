/*
 * Settles where the client's files live and makes sure that directory exists whenever a file
 * operation asks for it. Home::resolve takes the given path or builds one under the user's home
 * directory, tries to create it, and stores either the path or the error in root_. Home::dir then
 * checks the disk on each call and falls back to the same creation step when the directory is
 * gone.
 */
#include "core/config/home.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "base/fs.h"

namespace korvel::config {
namespace {

std::optional<std::filesystem::path> user_home() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home);
  }
  // An unset or empty HOME leads to the password database. sysconf returns -1 when it has no fixed
  // limit, hence the 512-byte start.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size < 0) size = 512;
  std::vector<char> buf(static_cast<std::size_t>(size));
  struct passwd pw{};
  struct passwd* found = nullptr;
  int rc;
  // ERANGE means the buffer was too small for the entry, so it doubles: from 512 bytes, eleven
  // doublings reach 1 MiB, where retrying ends.
  while ((rc = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found)) == ERANGE && buf.size() < (1u << 20)) {
    buf.resize(buf.size() * 2);
  }
  if (rc != 0 || found == nullptr || pw.pw_dir == nullptr || *pw.pw_dir == '\0') return std::nullopt;
  return std::filesystem::path(pw.pw_dir);
}

Status create_home(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir)) {
    // Without this the error would be built from a code that means success.
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    return make_error(fmt::format("Failed to create korvel directory at {}", display_path(dir)), error_from_code(ec));
  }
  return {};
}

}  // namespace

Home Home::resolve(std::optional<std::filesystem::path> data_dir) {
  std::filesystem::path root;
  if (data_dir) {
    root = std::move(*data_dir);
  } else {
    auto home = user_home();
    if (!home) return Home(make_error("Failed to get user document directory"));
    root = *home / "Documents" / "korvel";
  }
  // A directory that cannot be made now is tried again by each dir(), which
  // reports the failure to its own caller.
  (void)create_home(root);
  return Home(std::move(root));
}

Result<std::filesystem::path> Home::dir() const {
  // An error kept from resolve is returned before root_ is dereferenced.
  if (!root_) return root_;
  std::error_code ec;
  if (std::filesystem::is_directory(*root_, ec)) return root_;
  if (auto st = create_home(*root_); !st) return std::unexpected(std::move(st.error()));
  return root_;
}

}  // namespace korvel::config
