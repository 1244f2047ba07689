#pragma once

// What the window reads of its server's files on the blocking pool, handed
// to the step that takes it in: a read never holds up the interface thread.

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/config/home.h"
#include "core/package_plan/folder_tree.h"
#include "core/package_plan/lock.h"
#include "core/package_plan/module_files.h"
#include "ui/windows/automations_window/model/script_tree.h"

namespace korvel::ui::automations_window {

// The folder, module and package files, as the window's opening reads them.
struct FilesRead {
  Result<package_plan::FolderTree> folders;
  Result<std::vector<package_plan::ModuleFile>> modules;
  Result<std::vector<std::string>> local_packages;
  Result<package_plan::SharedPackageLock> lock;
};

// What a write elsewhere may have changed: the folders and the scripts.
struct SavedFilesRead {
  Result<package_plan::FolderTree> folders;
  model::LoadedScripts scripts;
  model::KindMaps files;  // of `scripts`, made on the pool too
};

// Reads on the calling thread. The user's own packages take `nickname` as
// their owner before the lock is read, as a session's load does.
[[nodiscard]] FilesRead read_files(const config::Home& home, const std::string& server,
                                   const std::optional<std::string>& nickname);
[[nodiscard]] SavedFilesRead read_saved_files(const config::Home& home, const std::string& server);

}  // namespace korvel::ui::automations_window
