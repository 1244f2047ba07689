/*
 * Marks descriptors close-on-exec, one by number or several by comparing listings of
 * /proc/self/fd.
 */
#include "base/close_on_exec.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cstdlib>

namespace korvel {

void set_close_on_exec(int fd) noexcept {
  if (fd < 0) return;
  const int flags = ::fcntl(fd, F_GETFD);
  // F_GETFD gives -1 for a closed descriptor, which is skipped here.
  if (flags >= 0 && (flags & FD_CLOEXEC) == 0) (void)::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

std::vector<int> open_descriptors() {
  std::vector<int> out;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return out;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // Drops "." and "..", which hold no digits, and the listing's own descriptor, closed before
    // returning.
    if (end != entry->d_name && *end == '\0' && fd != own) out.push_back(static_cast<int>(fd));
  }
  ::closedir(dir);
  // close_on_exec_since needs this order for its binary search.
  std::sort(out.begin(), out.end());
  return out;
}

void close_on_exec_since(const std::vector<int>& before) {
  for (const int fd : open_descriptors()) {
    if (!std::binary_search(before.begin(), before.end(), fd)) set_close_on_exec(fd);
  }
}

}  // namespace korvel
