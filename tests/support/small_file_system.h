#pragma once

// A real, small file system (a tmpfs of a few pages) mounted over a
// directory, for the faults a full disk brings. Mounting needs root; a test
// that cannot mount skips.

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <fmt/format.h>

namespace korvel::test {

class SmallFileSystem {
 public:
  // `dir` is made when missing. `bytes` is rounded up to whole pages by the
  // kernel.
  // With `inodes`, the number of files and folders it holds is bounded
  // too (its root takes one).
  SmallFileSystem(std::filesystem::path dir, std::size_t bytes, std::size_t inodes = 0) : dir_(std::move(dir)) {
    std::filesystem::create_directories(dir_);
    std::string options = fmt::format("size={},mode=0700", bytes);
    if (inodes > 0) options += fmt::format(",nr_inodes={}", inodes);
    if (::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      why_not_ = fmt::format("cannot mount a tmpfs at {}: {}", dir_.string(), std::strerror(errno));
    }
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }

  // Writes a filler file until the file system has no block left.
  void fill() {
    const auto path = dir_ / ".filler";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string chunk(4096, 'f');
    for (;;) {
      const ssize_t n = ::write(fd, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
    }
    ::close(fd);
  }
  // Space comes back: the filler goes.
  void free_space() { std::filesystem::remove(dir_ / ".filler"); }

 private:
  std::filesystem::path dir_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace korvel::test
