/*
 * Lists a directory in repeated passes that share one set of seen names, so that no name is handed
 * out twice.
 */
#include "core/config/dir_entries.h"

#include <set>
#include <string>

namespace korvel::config {

namespace fs = std::filesystem;

void for_each_dir_entry(fs::directory_iterator it, const fs::path& dir,
                        const std::function<void(const fs::directory_entry&)>& on_entry,
                        const std::function<void(const std::error_code&)>& on_error) {
  std::set<std::string> seen;
  for (;;) {
    bool progressed = false;
    std::error_code ec;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (!seen.insert(it->path().filename().string()).second) continue;
      progressed = true;
      on_entry(*it);
    }
    if (!ec) return;  // the end of the listing
    on_error(ec);
    // Ends the retries when an error persists: if a pass yields a and b and then fails, the next
    // skips both, and failing again without a new name it stops, after two on_error calls.
    if (!progressed) return;
    it = fs::directory_iterator(dir, ec);
    if (ec) {
      on_error(ec);
      return;
    }
  }
}

}  // namespace korvel::config
