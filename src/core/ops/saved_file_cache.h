#pragma once

// What each saved-automation file of the process was last read as or
// written with, by the file's identity on disk (device, inode, size and
// modification time): a file unchanged since is not read and parsed again,
// so a save into a file of a thousand triggers costs its write alone. A
// file written by anyone else (the atomic writer renames a new inode into
// place) is read afresh. Used only while the file's lock is held.

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace korvel::ops {

struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

inline std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{st.st_dev, st.st_ino, st.st_size,
                   std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
}

template <class Map>
class SavedFileCache {
 public:
  // The map the file held when it had this stamp, if it still has it.
  std::optional<Map> find(const std::filesystem::path& path) {
    const auto now = file_stamp(path);
    if (!now) return std::nullopt;
    std::lock_guard lock(mutex_);
    auto it = entries_.find(path.string());
    if (it == entries_.end() || it->second.stamp != *now) return std::nullopt;
    return it->second.map;
  }
  // `stamp` was taken before the file was read, so a change made while it
  // was read leaves a stamp that no longer matches.
  void keep(const std::filesystem::path& path, const std::optional<FileStamp>& stamp, const Map& map) {
    std::lock_guard lock(mutex_);
    if (!stamp) {
      entries_.erase(path.string());
      return;
    }
    entries_.insert_or_assign(path.string(), Entry{*stamp, map});
  }

 private:
  struct Entry {
    FileStamp stamp;
    Map map;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

}  // namespace korvel::ops
