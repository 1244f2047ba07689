#pragma once

#include <filesystem>
#include <vector>

namespace korvel::ui::app {

// Copies the maps of the old global store <home>/local into every server's
// own store (<home>/<server>/local), never over an existing file, and
// removes the old store only after a pass in which every copy succeeded; a
// pass that failed half-way is repeated at the next start. `server_dirs`
// are the servers' directories; failures are logged.
void migrate_local_maps(const std::filesystem::path& home, const std::vector<std::filesystem::path>& server_dirs);

}  // namespace korvel::ui::app
