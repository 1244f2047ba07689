#include "base/fs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace korvel {
namespace fs = std::filesystem;
namespace {

// A temporary older than this was left by a save that never finished; a
// save in progress renames its temporary within milliseconds.
constexpr std::time_t kStaleTemporaryAge = 60;
// Links followed before a chain counts as a loop, as the kernel's own limit.
constexpr int kMaxLinks = 40;


// "<name>.<1 to 8 hex digits>.tmp", the temporaries of write_file_atomic.
std::string temp_suffix() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return fmt::format(".{:x}.tmp", rng() & 0xffffffffu);
}

bool is_temporary_of(std::string_view entry, std::string_view name) {
  if (entry.size() <= name.size() + 1 || entry.substr(0, name.size()) != name || entry[name.size()] != '.') {
    return false;
  }
  std::string_view rest = entry.substr(name.size() + 1);
  if (rest.size() < 5 || rest.substr(rest.size() - 4) != ".tmp") return false;
  rest.remove_suffix(4);
  if (rest.empty() || rest.size() > 8) return false;
  for (char c : rest) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

fs::path folder_of(const fs::path& path) {
  fs::path dir = path.parent_path();
  return dir.empty() ? fs::path(".") : dir;
}

// Removes what interrupted saves of `path` left behind. Best effort: a
// temporary that cannot be removed only takes room.
void remove_stale_temporaries(const fs::path& path) {
  const fs::path dir = folder_of(path);
  const std::string name = path.filename().native();
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  const std::time_t now = std::time(nullptr);
  while (const dirent* e = ::readdir(d)) {
    if (!is_temporary_of(e->d_name, name)) continue;
    struct stat st{};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (now - st.st_mtime < kStaleTemporaryAge) continue;
    ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

// A name an atomic write of the program gives its temporary: a non-empty
// name, then one or two runs of digits (hexadecimal, or decimal), each after
// a dot, then ".tmp".
bool is_program_temporary(std::string_view entry) {
  if (!entry.ends_with(".tmp")) return false;
  entry.remove_suffix(4);
  const auto digits = [](std::string_view run) {
    return !run.empty() && run.size() <= 20 && std::all_of(run.begin(), run.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
  };
  // Takes one run of digits off the end; what is left must still name the
  // file the temporary was for.
  const auto strip_run = [&](std::string_view& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || !digits(name.substr(dot + 1))) return false;
    const std::string_view rest = name.substr(0, dot);
    if (rest.empty() || rest == ".") return false;
    name = rest;
    return true;
  };
  if (!strip_run(entry)) return false;
  (void)strip_run(entry);
  return true;
}

// The folders of installed code hold files of their own making.
bool is_foreign_tree(std::string_view name) { return name == "node_modules" || name == ".git"; }

// Deep enough for every store of the home (<server>/maps/<area>/...), short
// of walking anything the program did not lay out.
constexpr int kSweepDepth = 8;

std::size_t sweep_folder(int dir_fd, std::time_t now, int depth) {
  DIR* d = ::fdopendir(dir_fd);
  if (d == nullptr) {
    ::close(dir_fd);
    return 0;
  }
  std::size_t removed = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st{};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth + 1 >= kSweepDepth || is_foreign_tree(name)) continue;
      const int sub = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) removed += sweep_folder(sub, now, depth + 1);
      continue;
    }
    if (!S_ISREG(st.st_mode) || !is_program_temporary(name) || now - st.st_mtime < kStaleTemporaryAge) continue;
    if (::unlinkat(::dirfd(d), e->d_name, 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

// Makes a rename in `dir` durable. Filesystems that cannot sync a folder
// say EINVAL; there is nothing more to do on them.
Status sync_folder(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(error_from_errno(errno));
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0 && err != EINVAL) return std::unexpected(error_from_errno(err));
  return {};
}

Error not_regular() { return Error("not a regular file"); }

}  // namespace

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(error_from_errno(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<fs::path> resolve_write_target(const fs::path& path) {
  fs::path current = path;
  for (int i = 0; i <= kMaxLinks; ++i) {
    struct stat st{};
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno == ENOENT) return current;
      return std::unexpected(error_from_errno(errno));
    }
    if (!S_ISLNK(st.st_mode)) return current;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(error_from_errno(errno));
    target.resize(static_cast<std::size_t>(n));
    const fs::path next(target);
    current = next.is_absolute() ? next : folder_of(current) / next;
  }
  return std::unexpected(error_from_errno(ELOOP));
}

Status write_file_atomic(const fs::path& path, std::string_view contents, mode_t mode, bool force_mode) {
  auto resolved = resolve_write_target(path);
  if (!resolved) return std::unexpected(resolved.error());
  const fs::path& target = *resolved;

  mode_t create_mode = mode;
  struct stat st{};
  if (::stat(target.c_str(), &st) == 0) {
    // A FIFO or a device at the name is not ours to replace.
    if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular());
    if (!force_mode) create_mode = st.st_mode & 07777;
  }
  remove_stale_temporaries(target);

  fs::path tmp;
  int fd = -1;
  // A name that is taken (another writer's, or a leftover) is simply skipped.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmp = target;
    tmp += temp_suffix();
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
    if (fd < 0 && errno != EEXIST) return std::unexpected(error_from_errno(errno));
  }
  if (fd < 0) return std::unexpected(error_from_errno(EEXIST));
  if (force_mode && ::fchmod(fd, mode) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(error_from_errno(err));
  }
  if (auto written = write_all(fd, contents); !written) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return written;
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(error_from_errno(err));
  }
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(error_from_errno(err));
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(error_from_errno(err));
  }
  return sync_folder(folder_of(target));
}

Result<std::optional<std::string>> read_file_if_exists(const fs::path& path, std::uint64_t max_size) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return std::unexpected(error_from_errno(errno));
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(error_from_errno(err));
  }
  const auto too_large = [max_size] {
    return Error(fmt::format("file is larger than the limit of {} MiB", max_size >> 20));
  };
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(not_regular());
  }
  if (static_cast<std::uint64_t>(st.st_size) > max_size) {
    ::close(fd);
    return std::unexpected(too_large());
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::unexpected(error_from_errno(err));
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (out.size() + static_cast<std::size_t>(n) > max_size) {
      ::close(fd);
      return std::unexpected(too_large());
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(out));
}

Result<std::optional<fs::path>> keep_unloadable_file(const fs::path& path,
                                                     const std::function<bool(std::string_view)>& loads) {
  auto resolved = resolve_write_target(path);
  if (!resolved) return std::unexpected(resolved.error());
  const fs::path& target = *resolved;
  struct stat st{};
  // Nothing there, or nothing a save would replace.
  if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::optional<fs::path>{};
  auto text = read_file_if_exists(target);
  if (text && (!*text || loads(**text))) return std::optional<fs::path>{};

  for (unsigned n = 0; n < 100000; ++n) {
    fs::path kept = target;
    kept += n == 0 ? std::string(".bad") : fmt::format(".bad.{}", n);
    // Never onto an older copy: a rename that refuses to replace, or on
    // filesystems without one, a hard link (which never replaces) and unlink.
    if (::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) {
      return std::optional<fs::path>(kept);
    }
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return std::unexpected(error_from_errno(errno));
    if (::link(target.c_str(), kept.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(error_from_errno(errno));
    }
    if (::unlink(target.c_str()) != 0) {
      const int err = errno;
      ::unlink(kept.c_str());
      return std::unexpected(error_from_errno(err));
    }
    return std::optional<fs::path>(kept);
  }
  return std::unexpected(error_from_errno(EEXIST));
}

Status check_path_component(std::string_view name) {
  if (name.empty()) return make_error("Invalid name: the name is empty");
  if (name == "." || name == "..") return make_error(fmt::format("Invalid name '{}'", name));
  if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return make_error(fmt::format("Invalid name '{}': it must not contain a path separator", name));
  }
  return {};
}

std::string display_path(const std::filesystem::path& path) {
  const std::string& raw = path.native();
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const auto c = static_cast<unsigned char>(raw[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    bool ok = len != 0 && i + len <= raw.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(raw[i + k]) & 0xc0) == 0x80;
    if (ok && len > 1) {
      // Reject overlong forms and surrogates.
      const auto c1 = static_cast<unsigned char>(raw[i + 1]);
      if ((len == 2 && c < 0xc2) || (len == 3 && c == 0xe0 && c1 < 0xa0) || (len == 3 && c == 0xed && c1 >= 0xa0) ||
          (len == 4 && c == 0xf0 && c1 < 0x90) || (len == 4 && (c > 0xf4 || (c == 0xf4 && c1 >= 0x90)))) {
        ok = false;
      }
    }
    if (ok) {
      out.append(raw, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace korvel

namespace korvel {

std::size_t remove_stale_temporaries_under(const std::filesystem::path& root) {
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  return sweep_folder(fd, std::time(nullptr), 0);
}

}  // namespace korvel
