#pragma once

// File-system helpers shared by the package cache, the editor mirror and the
// sandbox folders: private folders, writes that stay inside a folder, and the
// per-server lock that keeps sessions of one server from pruning each other.

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace korvel::packages {

// Creates `dir` and its missing parents with mode 0700; folders that exist
// keep their mode.
[[nodiscard]] Status create_private_dirs(const std::filesystem::path& dir);

// Writes `body` to `root`/`subpath`, creating missing folders below `root`
// with mode 0700, through a temporary sibling renamed into place. Refuses an
// absolute subpath, empty, "." and ".." components, and follows no symbolic
// link below `root`: a link where a folder or the file should be fails. An
// existing file with the same content is left as it is.
[[nodiscard]] Status write_file_beneath(const std::filesystem::path& root, std::string_view subpath,
                                        std::string_view body);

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

}  // namespace korvel::packages
