/*
 * Copies map files from one shared directory into a directory per server, then removes the shared
 * one. A failure noted on the way does not stop the remaining copies, but it keeps the source in
 * place, so a later call goes through everything again.
 */
#include "ui/app/local_map_migration.h"

#include <algorithm>
#include <system_error>

#include "base/ascii.h"
#include "base/fs.h"
#include "base/log.h"

namespace korvel::ui::app {
namespace {

namespace fs = std::filesystem;

// "a.JSON" is a map file; ".json" (a hidden name, no extension) is not.
bool is_map_file_name(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string ext = name.substr(dot + 1);
  return ext.size() == 4 && ascii_iequals(ext, "json");
}

bool is_inside(const fs::path& path, const fs::path& dir) {
  const fs::path p = path.lexically_normal();
  const fs::path d = dir.lexically_normal();
  // Compares whole path components, not characters: against <home>/local, the path
  // <home>/local/x/local is inside, while <home>/localhost/local is not. A directory counts as
  // inside itself, and symbolic links are not resolved.
  auto [end, _] = std::mismatch(d.begin(), d.end(), p.begin(), p.end());
  return end == d.end();
}

}  // namespace

void migrate_local_maps(const fs::path& home, const std::vector<fs::path>& server_dirs) {
  const auto log = logger("korvel_ui");
  const fs::path source = home / "local";
  std::error_code ec;
  if (!fs::is_directory(source, ec)) return;
  // A game server may itself be called "local".
  if (fs::exists(source / "server.json", ec)) return;

  bool all_copied = true;
  for (const fs::path& server : server_dirs) {
    const fs::path target = server / "local";
    // Copies placed under the source would go when it is removed at the end. If a server directory
    // were the home itself, target and source would be the same path.
    if (is_inside(target, source)) continue;
    fs::remove(target / ".seeded-from-global", ec);
    for (const char* name : {"areas", "atlases"}) {
      const fs::path from = source / name;
      if (!fs::is_directory(from, ec)) continue;
      fs::directory_iterator it(from, ec);
      if (ec) {
        log->warn("local map migration: read {} failed: {}", display_path(from), ec.message());
        all_copied = false;
        continue;
      }
      const fs::path to = target / name;
      fs::create_directories(to, ec);
      if (ec) {
        log->warn("local map migration: mkdir {} failed: {}", display_path(to), ec.message());
        all_copied = false;
        continue;
      }
      for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code entry_ec;
        if (!it->is_regular_file(entry_ec) || !is_map_file_name(it->path().filename().string())) continue;
        const fs::path dest = to / it->path().filename();
        // The server's own file wins over one of the same name, and a repeated pass skips what
        // already stands there.
        if (fs::exists(dest, entry_ec)) continue;
        fs::copy_file(it->path(), dest, fs::copy_options::none, entry_ec);
        if (entry_ec) {
          log->warn("local map migration: copy {} -> {} failed: {}", display_path(it->path()), display_path(dest),
                    entry_ec.message());
          all_copied = false;
        }
      }
    }
  }
  if (!all_copied) return;
  fs::remove_all(source, ec);
  if (ec) log->warn("local map migration: removing migrated store {} failed: {}", display_path(source), ec.message());
}

}  // namespace korvel::ui::app
