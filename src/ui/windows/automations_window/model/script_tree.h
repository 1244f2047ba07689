#pragma once

// The script tree: a server's saved aliases, hotkeys and triggers in one
// ordered map of names, where folders are entries too. A script sits in the
// folder its definition's `package` path names; every move rewrites that
// field, so field and place agree. Entries the tree cannot place (a name
// already taken at its level, a path through a script) are kept aside with
// their definitions, so a save writes them back as they were.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/config/alias_file.h"
#include "core/config/home.h"
#include "core/config/hotkey_file.h"
#include "core/config/trigger_file.h"
#include "core/package_plan/folder_tree.h"

namespace korvel::ui::automations_window::model {

struct Script;
using ScriptTree = std::map<std::string, Script>;

struct Folder {
  ScriptTree entries;
  friend bool operator==(const Folder&, const Folder&) = default;
};

struct Script {
  std::variant<config::AliasDefinition, config::HotkeyDefinition, config::TriggerDefinition, Folder> value;

  bool is_folder() const { return std::holds_alternative<Folder>(value); }
  // The folder path of a script; none for a folder or a script at the root.
  const std::optional<std::string>* package() const;
  std::optional<std::string>* package();
  friend bool operator==(const Script&, const Script&) = default;
};

struct ScriptKey {
  std::string name;
  std::optional<std::string> folder;  // a copy of the script's `package`
  friend bool operator==(const ScriptKey&, const ScriptKey&) = default;
};

// A definition read from the files that the tree could not hold, and why.
struct UnplacedScript {
  std::string name;
  Script script;
  std::string reason;
  friend bool operator==(const UnplacedScript&, const UnplacedScript&) = default;
};

using LoadErrors = std::shared_ptr<const std::vector<std::string>>;

// The three automation files as maps, keyed as the files key them: by kind
// and name.
struct KindMaps {
  config::AliasMap aliases;
  config::HotkeyMap hotkeys;
  config::TriggerMap triggers;
  friend bool operator==(const KindMaps&, const KindMaps&) = default;
};

// The file a script is stored in; none for a folder.
enum class ScriptKind : std::uint8_t { Alias, Hotkey, Trigger };
[[nodiscard]] std::optional<ScriptKind> kind_of(const Script& script);

struct LoadedScripts {
  LoadErrors errors;
  ScriptTree tree;
  std::vector<UnplacedScript> unplaced;
};

inline constexpr std::string_view kNotAFolder = "Failed to load a script which belongs in '{}', which is not a folder";
// What the list of load problems says of an item the tree cannot hold:
// its kind and name, then why.
inline constexpr std::string_view kNotPlaced = "{} '{}' is not in the list: {}";
inline constexpr std::string_view kNameTaken =
    "Failed to load '{}' in '{}': the name is already taken there; it is kept as it was in its file";

// Reads the three automation files on the caller's thread; each file that
// cannot be read adds one error text and the others still load.
[[nodiscard]] LoadedScripts load_scripts(const config::Home& home, std::string_view server);
// The tree of what the files hold.
[[nodiscard]] LoadedScripts place_scripts(KindMaps files);

// The folder a path names (the map itself without a path), creating the
// missing ones; an error text when the path runs through a script.
[[nodiscard]] std::variant<ScriptTree*, std::string> upsert_script_folder(ScriptTree& tree,
                                                                          const std::optional<std::string>& path);

// Makes every folder of the folder file exist in the tree; a folder whose
// path runs through a script is left out.
void merge_folders(ScriptTree& tree, const package_plan::FolderTree& folders);

// The first script (not folder) of the name, in walk order.
[[nodiscard]] std::optional<Script> find_script(const ScriptTree& tree, std::string_view name);
// The script (not folder) the key names: that name in that folder.
[[nodiscard]] const Script* find_script(const ScriptTree& tree, const ScriptKey& key);
// Removes the script (never a folder) the key names; whether there was one.
bool remove_script(ScriptTree& tree, const ScriptKey& key);
// The folder path of that script; none at the root or when there is none.
[[nodiscard]] std::optional<std::string> find_script_folder(const ScriptTree& tree, std::string_view name);
// Whether any entry's name conflicts with `name` (trimmed, case-folded).
[[nodiscard]] bool script_exists(const ScriptTree& tree, std::string_view name);
// Every folder path, parents before their children.
[[nodiscard]] std::vector<std::string> all_folder_paths(const ScriptTree& tree);
// Whether a script (not a folder) anywhere has a name that conflicts with
// `name` (trimmed, case-folded).
[[nodiscard]] bool script_name_taken(const ScriptTree& tree, std::string_view name);
// Whether `package` is `folder` or lies below it.
[[nodiscard]] bool in_folder(const std::optional<std::string>& package, std::string_view folder);

// The two rewrites of the scripts' folder paths.
struct Rehome {
  std::string folder;  // deleted: its scripts and its sub-folders' land in its parent
};
struct Reprefix {
  std::string folder;
  std::string renamed;
};
void for_each_script_mut(ScriptTree& tree, const std::variant<Rehome, Reprefix>& change);
// The same rewrite of one script's folder path.
void rewrite_folder(std::optional<std::string>& package, const std::variant<Rehome, Reprefix>& change);

}  // namespace korvel::ui::automations_window::model
