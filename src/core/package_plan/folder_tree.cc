/*
 * Parses, saves and queries a tree of folders that nest to any level the reader accepts. Loading
 * runs from the file's text through read_tree and read_node, which call each other once per level;
 * saving runs the other way through write_tree, then replaces the file while holding its turn. The
 * path queries cut a path with pieces and go down one map per name. No tree is kept between calls,
 * so a caller loads, changes and saves its own copy.
 */
#include "core/package_plan/folder_tree.h"

#include <mutex>

#include <fmt/format.h>

#include "base/debug_quote.h"
#include "base/fs.h"
#include "base/json/json_reader.h"
#include "base/json/pretty_writer.h"
#include "core/config/config_text.h"
#include "core/package_plan/file_turns.h"
#include "script/package/record_reader.h"

namespace korvel::package_plan {
namespace {

// The views point into the caller's text and must not outlive it. "/a//b/" gives "a" and "b"; ""
// and "/" give nothing.
std::vector<std::string_view> pieces(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) out.push_back(path.substr(start, slash - start));
    // After the last piece slash equals path.size(), so start becomes size() + 1 and the loop
    // ends.
    start = slash + 1;
  }
  return out;
}

Status read_tree(json::JsonReader& reader, FolderTree& tree);

// Both fields may be missing: "enabled" then stays true and the children stay empty. A repeated
// field is an error here, unlike a repeated folder name in read_tree.
Status read_node(json::JsonReader& reader, PackageNode& node) {
  if (auto st = reader.begin_object("struct PackageNode"); !st) return st;
  bool seen_enabled = false;
  bool seen_children = false;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) return {};
    // The pointer does three jobs: null marks an unknown key, its target shows a repeat, and
    // comparing it below tells the two fields apart.
    bool* seen = **key == "enabled" ? &seen_enabled : **key == "children" ? &seen_children : nullptr;
    if (seen == nullptr) {
      if (auto st = reader.skip_value(); !st) return st;
      continue;
    }
    if (*seen) return std::unexpected(reader.error(fmt::format("duplicate field `{}`", **key)));
    *seen = true;
    if (seen == &seen_enabled) {
      auto flag = reader.read_bool();
      if (!flag) return std::unexpected(flag.error());
      node.enabled = *flag;
    } else if (auto st = read_tree(reader, node.children); !st) {
      return st;
    }
  }
}

// A name given twice keeps the later node.
Status read_tree(json::JsonReader& reader, FolderTree& tree) {
  if (auto st = reader.begin_object("a map"); !st) return st;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) return {};
    PackageNode node;
    if (auto st = read_node(reader, node); !st) return st;
    // The assignment replaces the earlier node whole and merges nothing:
    // {"a":{"children":{"b":{}}},"a":{}} leaves "a" without "b".
    tree[std::move(**key)] = std::move(node);
  }
}

// Both fields are written even at their defaults, and the map's order sorts the names, so equal
// trees give equal text.
void write_tree(json::PrettyWriter& out, const FolderTree& tree) {
  out.begin_object();
  for (const auto& [name, node] : tree) {
    out.key(name);
    out.begin_object();
    out.key("enabled");
    out.boolean(node.enabled);
    out.key("children");
    write_tree(out, node.children);
    out.end_object();
  }
  out.end_object();
}

// A tree with "a" holding "b", and "c" beside it, gives "a", "a/b", "c".
void walk(const FolderTree& tree, const std::string& prefix, std::vector<std::string>& out) {
  for (const auto& [name, node] : tree) {
    std::string path = prefix.empty() ? name : prefix + "/" + name;
    out.push_back(path);
    walk(node.children, path, out);
  }
}

}  // namespace

Result<FolderTree> parse_folder_tree(std::string_view text) {
  json::JsonReader reader(text, script::package::record::kMaxDepth);
  FolderTree tree;
  if (auto st = read_tree(reader, tree); !st) return std::unexpected(st.error());
  if (auto st = reader.finish(); !st) return std::unexpected(st.error());
  return tree;
}

Result<std::string> serialize_folder_tree(const FolderTree& tree) {
  json::PrettyWriter out;
  write_tree(out, tree);
  return std::move(out).finish();
}

Result<FolderTree> load_packages(const config::Home& home, std::string_view server) {
  auto dir = home.dir();
  if (!dir) return std::unexpected(dir.error());
  auto text = read_file_if_exists(*dir / std::string(server) / std::string(kFolderTreeFileName));
  const auto failed_read = [&](Error cause) {
    return make_error(fmt::format("Failed to read packages.json for server '{}'", server), std::move(cause));
  };
  if (!text) return failed_read(text.error());
  // The result has two layers: the outer one failing is a read error, while an empty inner one
  // means there is no file.
  if (!*text) return FolderTree{};
  if (!text::is_valid_utf8(**text)) return failed_read(Error("stream did not contain valid UTF-8"));
  auto tree = parse_folder_tree(**text);
  if (!tree) return make_error(fmt::format("Failed to parse packages.json for server '{}'", server), tree.error());
  return tree;
}

Status save_packages(const config::Home& home, std::string_view server, const FolderTree& tree) {
  auto dir = home.dir();
  if (!dir) return std::unexpected(dir.error());
  const auto server_dir = *dir / std::string(server);
  std::error_code ec;
  // With the error code overload a failed lookup doesn't throw; it gives false and ends in the
  // same error as a missing folder.
  if (!std::filesystem::is_directory(server_dir, ec)) {
    return make_error(fmt::format("Server directory not found or not a directory: {}",
                                  text::debug_quote(display_path(server_dir))));
  }
  // Serializing comes before the turn and before any write, so a failure here leaves the old file
  // as it was.
  auto text = serialize_folder_tree(tree);
  if (!text) return make_error(fmt::format("Failed to serialize package tree for server '{}'", server), text.error());
  const auto path = server_dir / std::string(kFolderTreeFileName);
  // The turn covers both the look at the old file and its replacement; otherwise another writer
  // could put a different file in place between the two.
  std::lock_guard turn(file_turn(path));
  // The callback decides whether the old text still loads, by the same parser load_packages uses.
  // An error here ends the save before the old file is overwritten.
  auto keep = config::keep_unloadable_config(path, fmt::format("packages.json of server '{}'", server),
                                             [](std::string_view t) { return parse_folder_tree(t).has_value(); });
  if (!keep) return keep;
  if (auto st = write_file_atomic(path, *text); !st) {
    return make_error(fmt::format("Failed to write packages.json for server '{}' at {}", server, display_path(path)),
                      st.error());
  }
  return {};
}

// The first listed folder that is off decides: with "a" on and "a/b" off, "a/b/c" is off whatever
// "c" says. An empty path has no pieces and counts as on.
bool is_package_effectively_enabled(std::string_view path, const FolderTree& tree) {
  const FolderTree* level = &tree;
  for (const auto piece : pieces(path)) {
    auto found = level->find(std::string(piece));
    // A folder the file does not list was never switched off: scripts
    // name folders of their own, and they run.
    if (found == level->end()) return true;
    if (!found->second.enabled) return false;
    level = &found->second.children;
  }
  return true;
}

std::optional<PackageNode> detach_folder(FolderTree& tree, std::string_view path) {
  const auto names = pieces(path);
  if (names.empty()) return std::nullopt;
  FolderTree* level = &tree;
  // Stops one name short, so that level ends as the map holding the folder itself, which the erase
  // below needs. Folders above it stay, even when left without children.
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    auto found = level->find(std::string(names[i]));
    if (found == level->end()) return std::nullopt;
    level = &found->second.children;
  }
  auto found = level->find(std::string(names.back()));
  if (found == level->end()) return std::nullopt;
  // The node has to be moved out first, since erase destroys it together with its subtree.
  PackageNode node = std::move(found->second);
  level->erase(found);
  return node;
}

std::vector<std::string> collect_folder_paths(const FolderTree& tree) {
  std::vector<std::string> out;
  walk(tree, "", out);
  return out;
}

}  // namespace korvel::package_plan
