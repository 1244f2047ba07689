#pragma once

// The folders the user groups a server's automations into, in the file
// packages.json of the server's folder: {"name": {"enabled": bool,
// "children": {...}}}. A folder path is names joined with "/"; empty
// pieces are ignored. A folder counts as on unless it or a folder above it
// is listed and switched off.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/config/home.h"

namespace korvel::package_plan {

inline constexpr std::string_view kFolderTreeFileName = "packages.json";

struct PackageNode {
  bool enabled = true;
  std::map<std::string, PackageNode> children;

  friend bool operator==(const PackageNode&, const PackageNode&) = default;
};
using FolderTree = std::map<std::string, PackageNode>;

[[nodiscard]] Result<FolderTree> parse_folder_tree(std::string_view text);
[[nodiscard]] Result<std::string> serialize_folder_tree(const FolderTree& tree);

// An empty tree without a file. Errors: "Failed to read packages.json for
// server '<server>'", "Failed to parse packages.json for server '<server>'".
[[nodiscard]] Result<FolderTree> load_packages(const config::Home& home, std::string_view server);
// Never creates the server folder. Errors: "Server directory not found or
// not a directory: <path>", "Failed to write packages.json for server
// '<server>' at <path>".
[[nodiscard]] Status save_packages(const config::Home& home, std::string_view server, const FolderTree& tree);

bool is_package_effectively_enabled(std::string_view path, const FolderTree& tree);
// The folder with its subtree, taken out of the tree; none when missing.
std::optional<PackageNode> detach_folder(FolderTree& tree, std::string_view path);
// Every folder's path, each before its subfolders'.
std::vector<std::string> collect_folder_paths(const FolderTree& tree);

}  // namespace korvel::package_plan
