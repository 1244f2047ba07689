/*
 * Turns the three per-kind maps of definitions into one tree of folders and scripts, and answers
 * questions about that tree. load_scripts and place_scripts both feed place_all with aliases, then
 * hotkeys, then triggers, and it files a definition under the folder its package names or sets it
 * aside with a reason. Some lookups walk the whole tree by name, depth first in key order, while
 * those taking a ScriptKey go straight to one folder. The rewrites at the end change package
 * fields and move no entries between the maps.
 */
#include "ui/windows/automations_window/model/script_tree.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "base/overloaded.h"
#include "core/config/names.h"
#include "ui/windows/automations_window/model/package_graph.h"

namespace korvel::ui::automations_window::model {

// The pointer leads into the definition held by this Script, so it ends when the script is erased
// or given another value. Null means a folder, while a script at the root gives a pointer to an
// empty optional.
const std::optional<std::string>* Script::package() const {
  return std::visit(Overloaded{[](const Folder&) -> const std::optional<std::string>* { return nullptr; },
                               [](const auto& def) -> const std::optional<std::string>* { return &def.package; }},
                    value);
}

std::optional<std::string>* Script::package() {
  // The cast only takes back the const added on this line, as this overload runs on a non-const
  // Script.
  return const_cast<std::optional<std::string>*>(std::as_const(*this).package());
}

namespace {

std::string child_path(const std::optional<std::string>& parent, const std::string& name) {
  return parent ? *parent + "/" + name : name;
}

// Chosen at compile time from the map's mapped type. Whatever is neither an alias nor a trigger is
// called a hotkey, so a further definition type would need its own branch.
template <class Def>
constexpr std::string_view kind_label() {
  if constexpr (std::is_same_v<Def, config::AliasDefinition>) {
    return "Alias";
  } else if constexpr (std::is_same_v<Def, config::TriggerDefinition>) {
    return "Trigger";
  } else {
    return "Hotkey";
  }
}

// Takes the map by value so that its definitions can be moved out. What is placed first keeps its
// name: an alias and a trigger both called "heal" in one folder leave the alias in the tree and
// the trigger in `unplaced`.
template <class Map>
void place_all(Map map, LoadedScripts& out, std::vector<std::string>& errors) {
  for (auto& [name, def] : map) {
    // Copied before the definition is moved away on the next step, since both the folder lookup
    // and the error text still need it.
    const std::optional<std::string> package = def.package;
    Script script{std::move(def)};
    // Checked where the files are read (the blocking pool, in the program),
    // so that the views' questions about its patterns find their answers.
    (void)script_has_error(script);
    auto folder = upsert_script_folder(out.tree, package);
    if (auto* why = std::get_if<std::string>(&folder)) {
      // Named: a hundred items in one such folder say a hundred names.
      auto told = fmt::format(fmt::runtime(kNotPlaced), kind_label<typename Map::mapped_type>(), name, *why);
      errors.push_back(told);
      out.unplaced.push_back({name, std::move(script), std::move(told)});
      continue;
    }
    auto& level = *std::get<ScriptTree*>(folder);
    // Folders are entries too, so a script is also turned away when a folder of its name already
    // sits at this level.
    if (level.contains(name)) {
      auto why = fmt::format(fmt::runtime(kNameTaken), name, package.value_or(""));
      errors.push_back(why);
      out.unplaced.push_back({name, std::move(script), std::move(why)});
      continue;
    }
    level.emplace(name, std::move(script));
  }
}


// A folder is searched at its own place among its siblings, so depth does not decide. With a
// "heal" at the root and another in the folder "combat", the one in "combat" is found first
// because "combat" sorts before "heal". Names must match exactly here.
std::optional<Script> find_rec(const ScriptTree& map, std::string_view name) {
  for (const auto& [entry, script] : map) {
    if (const auto* folder = std::get_if<Folder>(&script.value)) {
      if (auto found = find_rec(folder->entries, name)) return found;
    } else if (entry == name) {
      return script;
    }
  }
  return std::nullopt;
}

// Tells a script at the root, which gives an empty string, from no script at all, which gives
// none. The recursion needs the difference to know when to stop; find_script_folder then folds
// both into none.
std::optional<std::string> find_folder_rec(const ScriptTree& map, std::string_view name,
                                           const std::optional<std::string>& path) {
  for (const auto& [entry, script] : map) {
    if (const auto* folder = std::get_if<Folder>(&script.value)) {
      if (auto found = find_folder_rec(folder->entries, name, child_path(path, entry))) return found;
    } else if (entry == name) {
      return path.value_or("");
    }
  }
  return std::nullopt;
}

bool exists_rec(const ScriptTree& map, std::string_view name, bool folders_count) {
  for (const auto& [entry, script] : map) {
    const auto* folder = std::get_if<Folder>(&script.value);
    // `folders_count` decides only whether a folder's own name is compared. The scripts inside it
    // are checked either way.
    if ((folders_count || !folder) && config::names_conflict(entry, name)) return true;
    if (folder && exists_rec(folder->entries, name, folders_count)) return true;
  }
  return false;
}

// The map of the folder a path names, without making any; null when a
// segment is missing or a script.
template <class Tree>
Tree* folder_at(Tree& tree, const std::optional<std::string>& path) {
  // No path stands for the root map. The template serves const and mutable trees alike, and a
  // missing segment is never created, unlike in upsert_script_folder.
  if (!path) return &tree;
  Tree* level = &tree;
  for (const auto segment : config::folder_segments(*path)) {
    auto it = level->find(std::string(segment));
    if (it == level->end()) return nullptr;
    auto* folder = std::get_if<Folder>(&it->second.value);
    if (!folder) return nullptr;
    level = &folder->entries;
  }
  return level;
}

void folder_paths_rec(const ScriptTree& map, const std::optional<std::string>& path, std::vector<std::string>& out) {
  for (const auto& [entry, script] : map) {
    const auto* folder = std::get_if<Folder>(&script.value);
    if (!folder) continue;
    out.push_back(child_path(path, entry));
    // out.back() is copied into a temporary optional for the call, so the path stays valid while
    // the recursion grows `out` and may move its strings.
    folder_paths_rec(folder->entries, out.back(), out);
  }
}

// `prefix` must be `folder` with a slash added. The slash keeps "combat2" from counting as below
// "combat", while "combat/heal" does.
bool under(const std::optional<std::string>& package, std::string_view folder, std::string_view prefix) {
  return package && (*package == folder || package->starts_with(prefix));
}

// The path must hold a slash: "a/b" gives "a", but a top-level "a" would come back unchanged.
// rewrite_folder therefore handles top-level folders before it calls this.
std::string parent_of(const std::string& folder) { return folder.substr(0, folder.rfind('/')); }

// Hands over scripts only, never folders, so `visit` can rely on package() not being null. It must
// not add or erase entries of the map being walked.
template <class F>
void each_script(ScriptTree& map, const F& visit) {
  for (auto& [entry, script] : map) {
    if (auto* folder = std::get_if<Folder>(&script.value)) {
      each_script(folder->entries, visit);
    } else {
      visit(script);
    }
  }
}

}  // namespace

std::optional<ScriptKind> kind_of(const Script& script) {
  if (script.is_folder()) return std::nullopt;
  // Relies on the variant listing alias, hotkey and trigger in the same order as ScriptKind.
  // Reordering either one alone would send scripts to the wrong file.
  return static_cast<ScriptKind>(script.value.index());
}

LoadedScripts load_scripts(const config::Home& home, std::string_view server) {
  LoadedScripts out;
  std::vector<std::string> errors;
  const auto take = [&](auto loaded) {
    if (loaded) {
      place_all(std::move(*loaded), out, errors);
    } else {
      errors.push_back(loaded.error().message());
    }
  };
  // This order decides which kind keeps a contested name, and place_scripts uses the same one so
  // that equal contents give equal trees.
  take(config::load_aliases(home, server));
  take(config::load_hotkeys(home, server));
  take(config::load_triggers(home, server));
  out.errors = std::make_shared<const std::vector<std::string>>(std::move(errors));
  return out;
}

LoadedScripts place_scripts(KindMaps files) {
  LoadedScripts out;
  std::vector<std::string> errors;
  place_all(std::move(files.aliases), out, errors);
  place_all(std::move(files.hotkeys), out, errors);
  place_all(std::move(files.triggers), out, errors);
  out.errors = std::make_shared<const std::vector<std::string>>(std::move(errors));
  return out;
}

// The pointer stays good while other entries come and go, because std::map does not move its
// nodes. A failed call leaves the tree as it was: a script can only block the path inside a folder
// that already existed, so nothing was created before it.
std::variant<ScriptTree*, std::string> upsert_script_folder(ScriptTree& tree, const std::optional<std::string>& path) {
  if (!path) return &tree;
  ScriptTree* level = &tree;
  std::string walked;
  for (const auto segment : config::folder_segments(*path)) {
    if (!walked.empty()) walked += '/';
    walked += segment;
    // try_emplace leaves an existing entry alone, be it a folder with contents or a script. With
    // "b" a script in "a", the path "a/b/c" stops here and the error names "a/b".
    auto [it, added] = level->try_emplace(std::string(segment), Script{Folder{}});
    auto* folder = std::get_if<Folder>(&it->second.value);
    if (!folder) return fmt::format(fmt::runtime(kNotAFolder), walked);
    level = &folder->entries;
  }
  return level;
}

void merge_folders(ScriptTree& tree, const package_plan::FolderTree& folders) {
  auto paths = package_plan::collect_folder_paths(folders);
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) (void)upsert_script_folder(tree, path);
}

std::optional<Script> find_script(const ScriptTree& tree, std::string_view name) { return find_rec(tree, name); }

std::optional<std::string> find_script_folder(const ScriptTree& tree, std::string_view name) {
  auto found = find_folder_rec(tree, name, std::nullopt);
  if (found && found->empty()) return std::nullopt;
  return found;
}

const Script* find_script(const ScriptTree& tree, const ScriptKey& key) {
  const ScriptTree* level = folder_at(tree, key.folder);
  if (!level) return nullptr;
  auto it = level->find(key.name);
  if (it == level->end() || it->second.is_folder()) return nullptr;
  return &it->second;
}

bool remove_script(ScriptTree& tree, const ScriptKey& key) {
  ScriptTree* level = folder_at(tree, key.folder);
  if (!level) return false;
  auto it = level->find(key.name);
  if (it == level->end() || it->second.is_folder()) return false;
  // The folder stays in the tree even when this was its last script.
  level->erase(it);
  return true;
}

bool script_exists(const ScriptTree& tree, std::string_view name) { return exists_rec(tree, name, true); }

bool script_name_taken(const ScriptTree& tree, std::string_view name) { return exists_rec(tree, name, false); }

bool in_folder(const std::optional<std::string>& package, std::string_view folder) {
  return under(package, folder, std::string(folder) + "/");
}

std::vector<std::string> all_folder_paths(const ScriptTree& tree) {
  std::vector<std::string> out;
  folder_paths_rec(tree, std::nullopt, out);
  return out;
}

// Rehome flattens: deleting "a/b" turns both "a/b" and "a/b/c" into "a", so the sub-folder level
// is lost. Reprefix keeps what lies below: renaming "a/b" to "x" turns "a/b/c" into "x/c".
// Packages outside the folder are left alone.
void rewrite_folder(std::optional<std::string>& package, const std::variant<Rehome, Reprefix>& change) {
  std::visit(Overloaded{[&](const Rehome& r) {
                          if (!in_folder(package, r.folder)) return;
                          // A top-level folder has no parent path, so its scripts go to the root,
                          // which is written as no package.
                          const bool top = r.folder.find('/') == std::string::npos;
                          package = top ? std::nullopt : std::optional<std::string>(parent_of(r.folder));
                        },
                        [&](const Reprefix& r) {
                          if (!package) return;
                          const std::string prefix = r.folder + "/";
                          if (*package == r.folder) {
                            package = r.renamed;
                          } else if (package->starts_with(prefix)) {
                            package = r.renamed + "/" + package->substr(prefix.size());
                          }
                        }},
             change);
}

void for_each_script_mut(ScriptTree& tree, const std::variant<Rehome, Reprefix>& change) {
  // Only the field changes. The script stays in the map it was in, so field and place differ until
  // the entries are placed anew.
  each_script(tree, [&](Script& s) { rewrite_folder(*s.package(), change); });
}

}  // namespace korvel::ui::automations_window::model
