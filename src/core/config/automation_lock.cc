#include "core/config/automation_lock.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>

namespace korvel::config {

std::unique_lock<std::mutex> lock_automation_file(const Home& home, std::string_view server,
                                                  std::string_view kind_dir) {
  // Keyed by where the file is, so two Home values of one folder share a lock.
  auto root = home.dir();
  std::string key = root ? root->lexically_normal().string() : std::string();
  key += '\0';
  key += server;
  key += '\0';
  key += kind_dir;
  static std::mutex table_mutex;
  // Entries stay: a process edits the files of a handful of servers.
  static std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> locks;
  std::mutex* lock = nullptr;
  {
    std::lock_guard guard(table_mutex);
    auto& slot = locks[key];
    if (!slot) slot = std::make_unique<std::mutex>();
    lock = slot.get();
  }
  return std::unique_lock<std::mutex>(*lock);
}

namespace {
std::atomic<std::uint64_t> written{0};
}  // namespace

std::uint64_t automation_files_serial() { return written.load(std::memory_order_acquire); }
void note_automation_files_written() { written.fetch_add(1, std::memory_order_acq_rel); }

}  // namespace korvel::config
