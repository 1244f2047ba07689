/*
 * Walks a server's modules folder recursively and returns its regular files in a fixed order.
 * list_modules resolves the folder and starts collect_module_files, which appends to one shared
 * vector as it descends. An error at any depth stops the walk, and list_modules then drops what
 * was gathered and names the server in its own error.
 */
#include "core/package_plan/module_files.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/fs.h"
#include "core/package_plan/package_dirs.h"

namespace korvel::package_plan {

Status collect_module_files(const std::filesystem::path& root, const std::filesystem::path& dir,
                            std::vector<ModuleFile>& out) {
  std::error_code ec;
  const auto entries = list_folder(dir, ec);
  // A missing folder counts as empty, at the top as well as when a subfolder disappears during the
  // walk.
  if (ec == std::errc::no_such_file_or_directory) return {};
  if (ec) return make_error(fmt::format("read {}", display_path(dir)), Error(ec.message()));
  for (const auto& entry : entries) {
    std::error_code type_ec;
    // Taken without following links, so a link back to a parent folder cannot make the recursion
    // endless.
    const auto status = entry.symlink_status(type_ec);
    if (type_ec) return make_error(type_ec.message());
    if (std::filesystem::is_regular_file(status)) {
      if (entry.path().filename() == "tsconfig.json") continue;
      std::string relative = display_path(entry.path().lexically_relative(root));
      std::replace(relative.begin(), relative.end(), '\\', '/');
      out.push_back({std::move(relative), entry.path()});
    } else if (std::filesystem::is_directory(status)) {
      if (auto st = collect_module_files(root, entry.path(), out); !st) return st;
    }
  }
  return {};
}

Result<std::vector<ModuleFile>> list_modules(const config::Home& home, std::string_view server) {
  auto dir = home.dir();
  if (!dir) return std::unexpected(dir.error());
  const auto modules = *dir / std::string(server) / "modules";
  std::vector<ModuleFile> files;
  if (auto st = collect_module_files(modules, modules, files); !st) {
    return make_error(fmt::format("Failed to read modules for server '{}'", server), st.error());
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const ModuleFile& a, const ModuleFile& b) { return a.relative_path < b.relative_path; });
  return files;
}

}  // namespace korvel::package_plan
