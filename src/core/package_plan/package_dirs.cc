/*
 * Creates private folders, reads and writes files below a root, and locks folders. BeneathWriter
 * first tests a subpath with subpath_fault, then open_dir walks to its parent one component at a
 * time and keeps each descriptor in dirs_, and the file itself is opened relative to the parent's
 * descriptor. dirs_ owns those descriptors and is changed without a lock, so one writer must not
 * be used by several threads at once. Descriptors of single files are held in Fd.
 */
#include "core/package_plan/package_dirs.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/debug_quote.h"
#include "base/fs.h"

namespace korvel::package_plan {
namespace {

// Owns one descriptor, with -1 for none. The declared moves rule out copies, so two objects do not
// close the same one.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  // Storing -1 after the close matters when reset is called by hand, as in write: the destructor
  // would otherwise close a number that may by then belong to another file.
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};


// Whether the regular file `name` in `dir` holds exactly `body`.
bool same_content(int dir, const std::string& name, std::string_view body) {
  Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) != body.size()) {
    return false;
  }
  std::string buf(body.size(), '\0');
  std::size_t got = 0;
  while (got < buf.size()) {
    const ssize_t n = ::read(fd.get(), buf.data() + got, buf.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return buf == body;
}

std::string temp_name(std::string_view base) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  // Names look like ".a.js.1f3c09ab.tmp". Only 32 random bits go in, so a clash is possible;
  // O_EXCL in write turns it into an error instead of an overwrite.
  return fmt::format(".{}.{:x}.tmp", base, rng() & 0xffffffffu);
}

}  // namespace

std::vector<std::filesystem::directory_entry> list_folder(const std::filesystem::path& dir, std::error_code& ec) {
  std::vector<std::filesystem::directory_entry> out;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return out;
  // Kept apart from ec, which reports only a failure to open the folder: an error midway ends the
  // loop and leaves the entries found so far.
  std::error_code step;
  for (; it != std::filesystem::directory_iterator(); it.increment(step)) {
    if (step) break;
    out.push_back(*it);
  }
  return out;
}

Status check_package_name_component(std::string_view what, std::string_view name) {
  const auto refuse = [&](std::string_view why) {
    return make_error(fmt::format("{} {} {}", what, text::debug_quote(name), why));
  };
  if (name.empty()) return refuse("is empty");
  if (name.find("..") != std::string_view::npos) return refuse("holds \"..\"");
  // The length is given because the literal holds a NUL, at which the view would otherwise end.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return refuse("holds a path separator or NUL");
  }
  if (name.front() == '.') return refuse("begins with '.'");
  return {};
}

Status create_private_dirs(const std::filesystem::path& dir) {
  std::filesystem::path at;
  for (const auto& part : dir) {
    at /= part;
    if (::mkdir(at.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return std::unexpected(error_from_errno(errno));
  }
  std::error_code ec;
  // mkdir also answers EEXIST for a plain file, so the last component is checked here.
  if (!std::filesystem::is_directory(dir, ec)) return std::unexpected(error_from_errno(ENOTDIR));
  return {};
}

BeneathWriter::~BeneathWriter() {
  for (const auto& [rel, fd] : dirs_) ::close(fd);
}

void BeneathWriter::release(std::string_view rel) {
  // Keys with the prefix rel lie together in the map, but siblings can lie between them: for "a"
  // the order is "a", "a-b", "a/c", "ab". So a sibling is stepped over rather than ending the
  // loop.
  for (auto it = dirs_.lower_bound(std::string(rel)); it != dirs_.end() && it->first.starts_with(rel);) {
    const bool below = it->first.size() == rel.size() || it->first[rel.size()] == '/';
    if (!below) {
      ++it;
      continue;
    }
    ::close(it->second);
    it = dirs_.erase(it);
  }
}

// Recurses towards the root until it meets a folder already open: "a/b" asks for "a", which asks
// for "". The returned descriptor stays owned by dirs_, so callers must not close it, and
// releasing that folder makes it invalid.
Result<int> BeneathWriter::open_dir(const std::string& rel, bool create) {
  if (auto it = dirs_.find(rel); it != dirs_.end()) return it->second;
  int fd = -1;
  if (rel.empty()) {
    fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } else {
    const std::size_t slash = rel.rfind('/');
    auto parent = open_dir(slash == std::string::npos ? std::string() : rel.substr(0, slash), create);
    if (!parent) return parent;
    const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
    // O_NOFOLLOW: a symbolic link planted in place of a folder fails here.
    fd = ::openat(*parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
      // EEXIST means someone else made it first; the openat that follows still fails unless it is
      // a real folder.
      if (::mkdirat(*parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(error_from_errno(errno));
      }
      fd = ::openat(*parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
  }
  if (fd < 0) return std::unexpected(error_from_errno(errno));
  dirs_.emplace(rel, fd);
  return fd;
}

namespace {

// Why `subpath` may not name a file below a root, or nothing when it may.
std::optional<std::string_view> subpath_fault(std::string_view subpath) {
  if (subpath.empty()) return "it is empty";
  if (subpath.front() == '/') return "it is absolute";
  if (subpath.find('\0') != std::string_view::npos) return "it holds a NUL byte";
  for (std::size_t start = 0;;) {
    const std::size_t slash = subpath.find('/', start);
    const std::string_view part = subpath.substr(start, slash == std::string_view::npos ? subpath.npos : slash - start);
    // A trailing slash is caught too: for "a/" the second round starts at 2, the end, and yields
    // an empty part.
    if (part.empty() || part == "." || part == "..") return "it has an empty, \".\" or \"..\" component";
    if (slash == std::string_view::npos) return std::nullopt;
    start = slash + 1;
  }
}

std::string parent_of(std::string_view subpath) {
  const std::size_t last = subpath.rfind('/');
  return last == std::string_view::npos ? std::string() : std::string(subpath.substr(0, last));
}

std::string name_of(std::string_view subpath) {
  const std::size_t last = subpath.rfind('/');
  return std::string(last == std::string_view::npos ? subpath : subpath.substr(last + 1));
}

}  // namespace

std::optional<std::string> BeneathWriter::read(std::string_view subpath) {
  if (subpath_fault(subpath)) return std::nullopt;
  auto dir = open_dir(parent_of(subpath), false);
  if (!dir) return std::nullopt;
  Fd fd(::openat(*dir, name_of(subpath).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The size is taken once: a file that shrinks while being read gives nothing, and bytes added
  // later are left out.
  std::string out(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd.get(), out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    got += static_cast<std::size_t>(n);
  }
  return out;
}

Status BeneathWriter::write(std::string_view subpath, std::string_view body) {
  const auto refuse = [&](std::string_view why) {
    return make_error(fmt::format("refusing path {}: {}", text::debug_quote(subpath), why));
  };
  if (auto fault = subpath_fault(subpath)) return refuse(*fault);
  auto dir = open_dir(parent_of(subpath), true);
  if (!dir) return std::unexpected(dir.error());
  const std::string name = name_of(subpath);
  struct stat st {};
  // renameat would replace a symbolic link without complaint, so anything but a regular file is
  // refused beforehand. A missing file makes fstatat fail and passes.
  if (::fstatat(*dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
    return refuse("something other than a regular file is in its place");
  }
  if (same_content(*dir, name, body)) return {};
  const std::string tmp = temp_name(name);
  Fd out(::openat(*dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) return std::unexpected(error_from_errno(errno));
  auto written = write_all(out.get(), body);
  out.reset();
  if (!written || ::renameat(*dir, tmp.c_str(), *dir, name.c_str()) != 0) {
    // errno is saved before unlinkat can change it; a failed write has its own error in written.
    const Error err = written ? error_from_errno(errno) : written.error();
    ::unlinkat(*dir, tmp.c_str(), 0);
    return std::unexpected(err);
  }
  return {};
}

Result<FolderLock> FolderLock::acquire(const std::filesystem::path& dir) {
  // flock belongs to the open file description, and each acquire opens its own, so a thread that
  // acquires the same folder twice waits for itself.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(error_from_errno(errno));
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd);
    return std::unexpected(error_from_errno(err));
  }
  return FolderLock(fd);
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the flock
}

}  // namespace korvel::package_plan
