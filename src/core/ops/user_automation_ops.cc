// The user's saved aliases, triggers and hotkeys, as scripts of the main
// isolate list, read, save and delete them: each call reads the server's
// file afresh; a change rewrites it whole (under the file's lock, from the
// load to the save), registers the change in the calling session at once and
// reloads the server's other sessions so that they pick the file up.

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/fs.h"
#include "core/config/automation_lock.h"
#include "core/config/names.h"
#include "core/ops/op_bodies.h"
#include "core/ops/saved_file_cache.h"
#include "core/ops/user_automation_defs.h"
#include "core/package_plan/folder_tree.h"
#include "core/runtime/registry.h"
#include "core/runtime/saved_automations.h"
#include "script/js_runtime/v8_text.h"

namespace korvel::ops {
namespace {

using session::RuntimeAction;

constexpr std::string_view kMainIsolateOnly =
    "editing user automations is only available to your own scripts and trusted packages";
// The texts with {} go through fmt::runtime, so the compiler does not check them: a placeholder
// without an argument throws fmt::format_error when the refusal is built.
constexpr std::string_view kInvalidName = "invalid automation name: {}";
constexpr std::string_view kPersistFailed = "failed to persist automation: {}";
// As for run-time automations: a template runs again at every nesting level
// of every command it meets.
constexpr std::size_t kMaxTemplate = 64 * 1024;
// The number is written out rather than taken from kMaxTemplate, so the two have to be changed
// together.
constexpr std::string_view kTemplateTooLong = "an automation's template and patterns may be at most 65536 bytes each";
constexpr std::string_view kAliasTakesAll =
    "alias pattern '{}' matches an empty command, so the alias would take every command";
constexpr std::string_view kFolderNamesAnItem = "folder path '{}' names the saved automation '{}'; choose another folder";
constexpr std::string_view kNameIsAFolder = "name '{}' is a folder of saved automations; choose another name";

// Measures a script only when it is plaintext; one in another language passes at any length. Sizes
// are bytes, not characters, and the limit itself is allowed: 65536 bytes pass, 65537 do not.
bool oversized(const std::optional<std::string>& script, config::ScriptLang language) {
  return language == config::ScriptLang::Plaintext && script && script->size() > kMaxTemplate;
}
// Measures each pattern by itself, not their sum: two patterns of 40000 bytes pass together, one
// of 70000 is too long.
bool oversized(const std::optional<std::vector<std::string>>& patterns) {
  return patterns && std::ranges::any_of(*patterns, [](const std::string& p) { return p.size() > kMaxTemplate; });
}
bool oversized(const config::AliasDefinition& d) {
  return oversized(d.script, d.language) || d.pattern.size() > kMaxTemplate;
}
bool oversized(const config::TriggerDefinition& d) {
  return oversized(d.script, d.language) || oversized(d.patterns) || oversized(d.raw_patterns) ||
         oversized(d.anti_patterns);
}
bool oversized(const config::HotkeyDefinition&) { return false; }

// What the templates below need to know of one kind. A further kind takes such a struct, overloads
// of oversized, refusal and definition_object, and its own line in name_clash_anywhere, or its
// names would not be compared with the others.
struct AliasFiles {
  using Def = config::AliasDefinition;
  using Map = config::AliasMap;
  static constexpr std::string_view kDir = "aliases";
  // file_path builds the path that the cache stamps from kDir and kFile, while load and save are
  // given no path. Both must mean the same file, or the stamp would tell nothing about the map
  // kept with it.
  static constexpr std::string_view kFile = "aliases.json";
  static Result<Map> load(const config::Home& home, std::string_view server) {
    return config::load_aliases(home, server);
  }
  static Status save(const config::Home& home, std::string_view server, const Map& map) {
    return config::save_aliases(home, server, map);
  }
  static std::optional<Def> read(v8::Isolate* isolate, v8::Local<v8::Value> value) {
    return read_alias_definition(isolate, value);
  }
  // The result's add may be empty, for a definition that registers nothing; save_definition then
  // queues removed instead.
  static runtime::SavedAction added(std::string_view name, Def def) {
    return runtime::saved_alias_action(name, std::move(def));
  }
  static RuntimeAction removed(SharedText name) {
    return RuntimeAction::RemoveAlias{session::Origin::user(), std::move(name), IsolateId::main()};
  }
};

struct TriggerFiles {
  using Def = config::TriggerDefinition;
  using Map = config::TriggerMap;
  static constexpr std::string_view kDir = "triggers";
  static constexpr std::string_view kFile = "triggers.json";
  static Result<Map> load(const config::Home& home, std::string_view server) {
    return config::load_triggers(home, server);
  }
  static Status save(const config::Home& home, std::string_view server, const Map& map) {
    return config::save_triggers(home, server, map);
  }
  static std::optional<Def> read(v8::Isolate* isolate, v8::Local<v8::Value> value) {
    return read_trigger_definition(isolate, value);
  }
  static runtime::SavedAction added(std::string_view name, Def def) {
    return runtime::saved_trigger_action(name, std::move(def));
  }
  static RuntimeAction removed(SharedText name) {
    return RuntimeAction::RemoveTrigger{session::Origin::user(), std::move(name), IsolateId::main()};
  }
};

struct HotkeyFiles {
  using Def = config::HotkeyDefinition;
  using Map = config::HotkeyMap;
  static constexpr std::string_view kDir = "hotkeys";
  static constexpr std::string_view kFile = "hotkeys.json";
  static Result<Map> load(const config::Home& home, std::string_view server) {
    return config::load_hotkeys(home, server);
  }
  static Status save(const config::Home& home, std::string_view server, const Map& map) {
    return config::save_hotkeys(home, server, map);
  }
  static std::optional<Def> read(v8::Isolate* isolate, v8::Local<v8::Value> value) {
    return read_hotkey_definition(isolate, value);
  }
  static runtime::SavedAction added(std::string_view name, Def def) {
    return runtime::saved_hotkey_action(name, std::move(def));
  }
  static RuntimeAction removed(SharedText name) {
    return RuntimeAction::RemoveHotkey{session::Origin::user(), std::move(name), IsolateId::main()};
  }
};

// A folder and an item never share a name, as in the automations window:
// an item in folder `bulk` beside an item named `bulk` could be shown in
// neither place. Asked of all three files, whose names share one space.
template <class Map>
std::optional<std::string> name_clash(const Map& map, std::string_view name, const std::optional<std::string>& folder) {
  // Each saved entry is compared both ways. With a trigger named `bulk`, an alias put in folder
  // `bulk` gets the first refusal; with a trigger in folder `bulk`, an alias named `bulk` gets the
  // second. The first clash in map order is the one reported.
  for (const auto& [entry, def] : map) {
    if (entry == name) continue;  // the item being replaced
    if (folder) {
      for (const auto segment : config::folder_segments(*folder)) {
        if (config::names_conflict(entry, segment)) return fmt::format(fmt::runtime(kFolderNamesAnItem), *folder, entry);
      }
    }
    if (def.package) {
      for (const auto segment : config::folder_segments(*def.package)) {
        if (config::names_conflict(segment, name)) return fmt::format(fmt::runtime(kNameIsAFolder), name);
      }
    }
  }
  // Item names are compared with folder segments and not with each other, so an alias and a
  // trigger of the same name pass.
  return std::nullopt;
}

std::optional<std::string> refusal(const config::AliasDefinition& d) {
  if (runtime::matches_every_command(d.pattern)) return fmt::format(fmt::runtime(kAliasTakesAll), d.pattern);
  return std::nullopt;
}
std::optional<std::string> refusal(const config::TriggerDefinition&) { return std::nullopt; }
std::optional<std::string> refusal(const config::HotkeyDefinition&) { return std::nullopt; }

OpError persist_error(const Error& error) {
  return OpError::user_automation(fmt::format(fmt::runtime(kPersistFailed), error.full()));
}

// A saved automation runs outside any sandbox: only the main isolate may
// change or even see them.
OpResult<const config::Home*> user_files(const KorvelOpState& state) {
  // The isolate is tested before the home directory, so another isolate gets the same answer
  // whether or not there is one.
  if (!state.isolate.is_main()) return std::unexpected(OpError::user_automation(kMainIsolateOnly));
  if (!state.session.home) return std::unexpected(persist_error(Error("no home directory")));
  return state.session.home.get();
}

Status ensure_automation_dir(const config::Home& home, std::string_view server, std::string_view kind_dir) {
  // The server name is checked before it is joined to the root, as it has to be a single path
  // component for the directory to lie right below the root.
  if (auto st = check_path_component(server); !st) return st;
  auto root = home.dir();
  if (!root) return std::unexpected(root.error());
  const auto dir = *root / std::string(server) / std::string(kind_dir);
  std::error_code ec;
  // Makes missing parents too, and a directory that is already there is no error, so this can run
  // before each save.
  std::filesystem::create_directories(dir, ec);
  if (ec) return make_error(fmt::format("create {}", display_path(dir)), Error(ec.message()));
  return {};
}

// The calling session has the change already; every other session of the
// server rebuilds itself from the files.
void reload_other_sessions(const KorvelOpState& state) {
  for (const session::SessionId id : runtime::registry::session_ids()) {
    if (id == state.session_id) continue;
    auto other = runtime::registry::get_runtime(id);
    // Listing the ids and looking one up are separate calls, so a session may be gone in between.
    // One without a server has no such files to reread.
    if (!other || !(*other)->server || *(*other)->server != *state.session.server_name) continue;
    // A session that is ending takes nothing more, and needs nothing.
    (void)(*other)->actions.try_send(RuntimeAction::Reload{});
  }
}

template <class K>
SavedFileCache<typename K::Map>& file_cache() {
  // One cache per kind for the whole process, made on first use and shared by its sessions.
  // Entries go by path, so the files of different servers stay apart.
  static SavedFileCache<typename K::Map> cache;
  return cache;
}

template <class K>
std::optional<std::filesystem::path> file_path(const config::Home& home, std::string_view server) {
  // Gives nothing when there is no root or the server name is refused. For load_map and write_map
  // that only means doing without the cache: the load or save itself is still tried.
  auto root = home.dir();
  if (!root || !check_path_component(server)) return std::nullopt;
  return *root / std::string(server) / std::string(K::kDir) / std::string(K::kFile);
}

// Under the file's lock.
template <class K>
OpResult<typename K::Map> load_map(const config::Home& home, const KorvelOpState& state) {
  const std::string& server = *state.session.server_name;
  const auto path = file_path<K>(home, server);
  if (path) {
    if (auto cached = file_cache<K>().find(*path)) return std::move(*cached);
  }
  // The stamp has to be taken before the read. If the file is written in between, newer content is
  // kept under an older stamp; the other order could keep old content under the new stamp and hide
  // the change.
  const auto stamp = path ? file_stamp(*path) : std::nullopt;
  auto map = K::load(home, server);
  if (!map) return std::unexpected(persist_error(map.error()));
  if (path) file_cache<K>().keep(*path, stamp, *map);
  return std::move(*map);
}

template <class K>
OpResult<> write_map(const config::Home& home, const KorvelOpState& state, const typename K::Map& map) {
  const std::string& server = *state.session.server_name;
  // The directory comes first because a server's first saved automation may have nowhere to go
  // yet. A failure of either step returns before the cache and the other sessions are touched.
  if (auto st = ensure_automation_dir(home, server, K::kDir); !st) return std::unexpected(persist_error(st.error()));
  if (auto st = K::save(home, server, map); !st) return std::unexpected(persist_error(st.error()));
  // The save has just changed the file, so its stamp is taken anew and kept with the map that was
  // written.
  if (const auto path = file_path<K>(home, server)) file_cache<K>().keep(*path, file_stamp(*path), map);
  // This has to follow the save, since the other sessions reread the files and would otherwise
  // load the old content.
  reload_other_sessions(state);
  return {};
}

// The files as the ops keep them; one that cannot be read has no names to
// clash with (the save's own read then says why).
std::optional<std::string> name_clash_anywhere(const config::Home& home, const KorvelOpState& state,
                                               std::string_view name, const std::optional<std::string>& folder) {
  std::optional<std::string> clash;
  // The three files are loaded even when an earlier one has clashed, but the first clash stands:
  // aliases, then triggers, then hotkeys.
  if (auto aliases = load_map<AliasFiles>(home, state)) clash = name_clash(*aliases, name, folder);
  if (auto triggers = load_map<TriggerFiles>(home, state); triggers && !clash) clash = name_clash(*triggers, name, folder);
  if (auto hotkeys = load_map<HotkeyFiles>(home, state); hotkeys && !clash) clash = name_clash(*hotkeys, name, folder);
  return clash;
}

template <class K>
OpResult<bool> save_definition(KorvelOpState& state, std::string&& name, typename K::Def&& def) {
  // Name, size and pattern are settled before an automation file is read. Each refusal returns
  // before anything is written or queued, so a refused save leaves the file and the session as
  // they were.
  auto home = user_files(state);
  if (!home) return std::unexpected(std::move(home.error()));
  if (auto valid = config::validate_name(name); !valid) {
    return std::unexpected(OpError::user_automation(fmt::format(fmt::runtime(kInvalidName), valid.error().message())));
  }
  if (oversized(def)) return std::unexpected(OpError::user_automation(kTemplateTooLong));
  if (auto refused = refusal(def)) return std::unexpected(OpError::user_automation(*refused));
  if (auto clash = name_clash_anywhere(**home, state, name, def.package)) {
    return std::unexpected(OpError::user_automation(*clash));
  }
  bool changed = false;
  {
    // Held from the load to the end of the write, so that another session's change to this file is
    // not overwritten. The folders are read and the action queued after its release.
    auto lock = config::lock_automation_file(**home, *state.session.server_name, K::kDir);
    auto map = load_map<K>(**home, state);
    if (!map) return std::unexpected(std::move(map.error()));
    auto existing = map->find(name);
    // Saving an equal definition again writes nothing, reloads no other session and returns false,
    // yet its action is still queued below.
    changed = existing == map->end() || !(existing->second == def);
    if (changed) {
      // This is a copy because def is still needed for the folder test and for K::added.
      map->insert_or_assign(name, def);
      // Returning here keeps the session from registering a change that did not reach the file.
      if (auto written = write_map<K>(**home, state, *map); !written) return std::unexpected(std::move(written.error()));
    }
  }
  // This session runs what a reload would load: nothing from a folder that
  // is off, no alias or trigger without a pattern.
  auto folders = package_plan::load_packages(**home, *state.session.server_name);
  // If the folders cannot be read, the item is treated as being in a folder that is on.
  const bool folder_on = !folders || runtime::saved_folder_on(def.package, *folders);
  // def may be moved from here, so its package had to be read above. name is passed as a view and
  // stays whole for the removal below.
  runtime::SavedAction saved = folder_on ? K::added(name, std::move(def)) : runtime::SavedAction{};
  if (saved.add) {
    queue_own_action(state, std::move(*saved.add));
  } else {
    // Drops what an earlier save registered under this name. Without it, moving an alias into a
    // folder that is off would save it but leave the old one running.
    queue_own_action(state, K::removed(session::share_text(std::move(name))));
  }
  return changed;
}

template <class K>
OpResult<bool> delete_definition(KorvelOpState& state, std::string&& name) {
  // The name is not validated here, so an entry whose name a save would refuse can still be
  // deleted.
  auto home = user_files(state);
  if (!home) return std::unexpected(std::move(home.error()));
  bool existed = false;
  {
    auto lock = config::lock_automation_file(**home, *state.session.server_name, K::kDir);
    auto map = load_map<K>(**home, state);
    if (!map) return std::unexpected(std::move(map.error()));
    existed = map->erase(name) > 0;
    if (existed) {
      if (auto written = write_map<K>(**home, state, *map); !written) return std::unexpected(std::move(written.error()));
    }
  }
  // Queued even when the file had no such name, so that the session drops what it may still run
  // under it.
  queue_own_action(state, K::removed(session::share_text(std::move(name))));
  return existed;
}

template <class K>
OpResult<v8::Local<v8::Value>> get_definition(OpCall& call, const std::string& name) {
  auto home = user_files(call.state);
  if (!home) return std::unexpected(std::move(home.error()));
  auto lock = config::lock_automation_file(**home, *call.state.session.server_name, K::kDir);
  auto map = load_map<K>(**home, call.state);
  if (!map) return std::unexpected(std::move(map.error()));
  auto found = map->find(name);
  // An unknown name gives null, not an error; errors are for a refused caller, a file that would
  // not load or a failed conversion.
  if (found == map->end()) return v8::Local<v8::Value>(v8::Null(call.isolate));
  v8::Local<v8::Value> object;
  if (!definition_object(call.isolate, found->second).ToLocal(&object)) {
    return std::unexpected(persist_error(Error("the definition could not be read back")));
  }
  return object;
}

template <class K>
OpResult<v8::Local<v8::Array>> list_definitions(OpCall& call) {
  auto home = user_files(call.state);
  if (!home) return std::unexpected(std::move(home.error()));
  auto lock = config::lock_automation_file(**home, *call.state.session.server_name, K::kDir);
  auto map = load_map<K>(**home, call.state);
  if (!map) return std::unexpected(std::move(map.error()));
  // The map iterates in byte order of the names.
  std::vector<v8::Local<v8::Value>> names;
  names.reserve(map->size());
  for (const auto& [name, def] : *map) {
    v8::Local<v8::String> text;
    if (!script::js_runtime::v8_text(call.isolate, name).ToLocal(&text)) {
      return std::unexpected(OpError::error("Invalid string length"));
    }
    names.push_back(text);
  }
  return v8::Array::New(call.isolate, names.data(), names.size());
}

// The definition is converted before anything else, also for a caller that
// may not save.
template <class K>
void save_user(OpCall& call, std::string&& name, v8::Local<v8::Value> value) {
  auto def = K::read(call.isolate, value);
  // The reader has already thrown into the isolate. Returning at once leaves its TypeError, or the
  // getter's own exception, for the script to see.
  if (!def) return;
  auto saved = save_definition<K>(call.state, std::move(name), std::move(*def));
  if (!saved) return saved.error().throw_into(call.isolate);
  call.info.GetReturnValue().Set(*saved);
}

}  // namespace

void save_user_alias(OpCall& call, std::string&& name, v8::Local<v8::Value> definition) {
  save_user<AliasFiles>(call, std::move(name), definition);
}
void save_user_trigger(OpCall& call, std::string&& name, v8::Local<v8::Value> definition) {
  save_user<TriggerFiles>(call, std::move(name), definition);
}
void save_user_hotkey(OpCall& call, std::string&& name, v8::Local<v8::Value> definition) {
  save_user<HotkeyFiles>(call, std::move(name), definition);
}

OpResult<bool> delete_user_alias(OpCall& call, std::string&& name) {
  return delete_definition<AliasFiles>(call.state, std::move(name));
}
OpResult<bool> delete_user_trigger(OpCall& call, std::string&& name) {
  return delete_definition<TriggerFiles>(call.state, std::move(name));
}
OpResult<bool> delete_user_hotkey(OpCall& call, std::string&& name) {
  return delete_definition<HotkeyFiles>(call.state, std::move(name));
}

OpResult<v8::Local<v8::Value>> get_user_alias(OpCall& call, const std::string& name) {
  return get_definition<AliasFiles>(call, name);
}
OpResult<v8::Local<v8::Value>> get_user_trigger(OpCall& call, const std::string& name) {
  return get_definition<TriggerFiles>(call, name);
}
OpResult<v8::Local<v8::Value>> get_user_hotkey(OpCall& call, const std::string& name) {
  return get_definition<HotkeyFiles>(call, name);
}

OpResult<v8::Local<v8::Array>> list_user_aliases(OpCall& call) { return list_definitions<AliasFiles>(call); }
OpResult<v8::Local<v8::Array>> list_user_triggers(OpCall& call) { return list_definitions<TriggerFiles>(call); }
OpResult<v8::Local<v8::Array>> list_user_hotkeys(OpCall& call) { return list_definitions<HotkeyFiles>(call); }

// Runs the same name check as a save, without reading a file or asking which isolate calls. A save
// can still refuse a name that passes here, for instance because a folder has it.
v8::Local<v8::Value> validate_automation_name(OpCall& call, std::string_view name) {
  auto valid = config::validate_name(name);
  if (valid) return v8::Null(call.isolate);
  v8::Local<v8::String> message;
  if (!script::js_runtime::v8_text(call.isolate, valid.error().message()).ToLocal(&message)) {
    return v8::Null(call.isolate);
  }
  return message;
}

}  // namespace korvel::ops
