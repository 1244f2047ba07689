#pragma once

// File-system helpers shared by the package cache, the editor mirror and the
// sandbox folders: private folders, writes that stay inside a folder, and the
// per-server lock that keeps sessions of one server from pruning each other.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/error.h"

namespace korvel::package_plan {

// The log target of everything the script engine does before and around its
// isolates, planning and package folders included.
inline constexpr std::string_view kScriptEngineLogTarget = "korvel_core::session::runtime::script_engine";

// Refuses a name from outside (owner, package, version, hash) that could
// not stand as one plain path component: empty, "." or "..", holding "..",
// a NUL, '/' or '\\', or beginning with '.'. `what` names it in the error.
[[nodiscard]] Status check_package_name_component(std::string_view what, std::string_view name);

// Creates `dir` and its missing parents with mode 0700; folders that exist
// keep their mode.
[[nodiscard]] Status create_private_dirs(const std::filesystem::path& dir);

// The entries of `dir` in listing order, without throwing: `ec` tells why
// the folder could not be listed; the walk ends early at an entry that
// cannot be read.
std::vector<std::filesystem::directory_entry> list_folder(const std::filesystem::path& dir, std::error_code& ec);

// Writes files below one root folder and never outside it: refuses an
// absolute subpath and empty, "." and ".." components, creates missing
// folders with mode 0700, follows no symbolic link below the root (a link
// where a folder or the file should be fails), and writes through a
// temporary sibling renamed into place. An existing file with the same
// content is left as it is. Folders opened once stay open for later writes.
class BeneathWriter {
 public:
  explicit BeneathWriter(std::filesystem::path root) : root_(std::move(root)) {}
  BeneathWriter(const BeneathWriter&) = delete;
  BeneathWriter& operator=(const BeneathWriter&) = delete;
  ~BeneathWriter();

  [[nodiscard]] Status write(std::string_view subpath, std::string_view body);
  // The content of the regular file at `subpath`, or nothing (no file, a
  // link on the way, a malformed subpath); creates nothing.
  std::optional<std::string> read(std::string_view subpath);
  // Closes the folders kept open at and below `rel`, so a long walk over
  // many folders holds few descriptors.
  void release(std::string_view rel);

 private:
  // The descriptor of the folder at `rel` below the root ("" is the root),
  // made when missing if `create` is set.
  [[nodiscard]] Result<int> open_dir(const std::string& rel, bool create);

  std::filesystem::path root_;
  std::map<std::string, int> dirs_;
};

// An exclusive flock on a folder, held until destruction; blocks while
// another holder (thread or process) has it.
class FolderLock {
 public:
  [[nodiscard]] static Result<FolderLock> acquire(const std::filesystem::path& dir);
  FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  ~FolderLock();

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace korvel::package_plan
