/*
 * Applies a change to a server's alias, hotkey and trigger files, and flattens the window's script
 * tree into the same three maps. save_change takes the server's turn, reads the files afresh,
 * edits a copy through apply_change and writes just the kinds that differ. When a later write
 * fails, the files already written are given their earlier bytes again, to keep the three in step.
 * The result pairs an optional message with maps: the new ones on success, those read on a refusal
 * or failed write, none when the files could not be loaded.
 */
#include "ui/windows/automations_window/model/saving.h"

#include <array>
#include <filesystem>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/overloaded.h"
#include "core/config/automation_lock.h"
#include "core/config/names.h"

namespace korvel::ui::automations_window::model {

namespace {

struct KindFile {
  std::string_view dir;
  std::string_view file;
  std::string_view failure;  // "Failed to save aliases: {}"
};
constexpr KindFile kAliases{"aliases", "aliases.json", "Failed to save aliases: {}"};
constexpr KindFile kHotkeys{"hotkeys", "hotkeys.json", "Failed to save hotkeys: {}"};
constexpr KindFile kTriggers{"triggers", "triggers.json", "Failed to save triggers: {}"};
// The position here is an index shared with changed, texts, before and the switch in save: 0 is
// aliases, 1 hotkeys, 2 triggers. A new order has to be made in all of them.
constexpr std::array<const KindFile*, 3> kKinds{&kAliases, &kHotkeys, &kTriggers};

// The guard covers only the lookup. The reference outlives it because a std::map does not move its
// nodes and no entry is ever erased. One mutex for each directory lets saves for different servers
// run side by side.
std::mutex& server_turn(const std::filesystem::path& server_dir) {
  static std::mutex guard;
  static std::map<std::filesystem::path, std::mutex> turns;
  std::lock_guard lock(guard);
  return turns[server_dir];
}

// What a file held before the save: its bytes, or none when it was absent.
struct Before {
  std::filesystem::path path;
  std::optional<std::string> text;
  // Set once this save has replaced the file; the roll-back skips entries without it, unchanged
  // kinds among them.
  bool written = false;
};

// A file that was absent before is removed, not left empty. std::filesystem::remove reports no
// error for a path already gone, so that counts as put back.
Status put_back(const Before& before) {
  if (before.text) return write_file_atomic(before.path, *before.text);
  std::error_code ec;
  std::filesystem::remove(before.path, ec);
  if (ec) return make_error(ec.message());
  return {};
}

std::string failure(const KindFile& kind, const Error& error) {
  // The format string is a field, which fmt cannot check at compile time, hence fmt::runtime.
  return fmt::format(fmt::runtime(kind.failure), error.message());
}

template <class F>
void each_definition(KindMaps& files, const F& visit) {
  for (auto& [name, d] : files.aliases) visit(d);
  for (auto& [name, d] : files.hotkeys) visit(d);
  for (auto& [name, d] : files.triggers) visit(d);
}

// All three kinds are searched, so a new alias cannot take a hotkey's name. names_conflict
// decides, not equality of keys, which is why the entries are scanned instead of looked up.
bool name_in_files(const KindMaps& files, std::string_view name) {
  const auto taken = [&](const auto& map) {
    for (const auto& [entry, def] : map) {
      if (config::names_conflict(entry, name)) return true;
    }
    return false;
  };
  return taken(files.aliases) || taken(files.hotkeys) || taken(files.triggers);
}

void erase(KindMaps& files, ScriptKind kind, const std::string& name) {
  switch (kind) {
    case ScriptKind::Alias: files.aliases.erase(name); break;
    case ScriptKind::Hotkey: files.hotkeys.erase(name); break;
    case ScriptKind::Trigger: files.triggers.erase(name); break;
  }
}

}  // namespace

// Folder names are not kept in the keys. If two folders hold the same kind of script under one
// name, the one visited later replaces the earlier.
void collect_scripts(const ScriptTree& tree, KindMaps& maps) {
  for (const auto& [name, script] : tree) {
    std::visit(Overloaded{[&](const config::AliasDefinition& d) { maps.aliases.insert_or_assign(name, d); },
                          [&](const config::HotkeyDefinition& d) { maps.hotkeys.insert_or_assign(name, d); },
                          [&](const config::TriggerDefinition& d) { maps.triggers.insert_or_assign(name, d); },
                          [&](const Folder& f) { collect_scripts(f.entries, maps); }},
               script.value);
  }
}

KindMaps files_of(const ScriptTree& tree, const std::vector<UnplacedScript>& unplaced) {
  KindMaps maps;
  collect_scripts(tree, maps);
  // try_emplace lets a script of the tree win over an unplaced one of the same kind and name;
  // among unplaced ones the first stays.
  for (const auto& entry : unplaced) {
    std::visit(Overloaded{[&](const config::AliasDefinition& d) { maps.aliases.try_emplace(entry.name, d); },
                          [&](const config::HotkeyDefinition& d) { maps.hotkeys.try_emplace(entry.name, d); },
                          [&](const config::TriggerDefinition& d) { maps.triggers.try_emplace(entry.name, d); },
                          [](const Folder&) {}},
               entry.script.value);
  }
  return maps;
}

// Each edit sees what the earlier ones left, so removing "a" and then putting a fresh "a" passes
// if no other entry conflicts. A refusal stops at once and leaves the earlier edits in the maps,
// so save_change passes a copy it can drop.
std::optional<std::string> apply_change(KindMaps& files, const ScriptChange& change) {
  for (const auto& one : change) {
    std::optional<std::string> refused;
    std::visit(Overloaded{[&](const edit::Put& put) {
                            // Only a fresh put is checked for conflicts; any other replaces the
                            // entry of its kind and name.
                            if (put.fresh && name_in_files(files, put.name)) {
                              refused = std::string(kNameInUse);
                              return;
                            }
                            std::visit(Overloaded{[&](const config::AliasDefinition& d) {
                                                    files.aliases.insert_or_assign(put.name, d);
                                                  },
                                                  [&](const config::HotkeyDefinition& d) {
                                                    files.hotkeys.insert_or_assign(put.name, d);
                                                  },
                                                  [&](const config::TriggerDefinition& d) {
                                                    files.triggers.insert_or_assign(put.name, d);
                                                  },
                                                  [](const Folder&) {}},
                                       put.script.value);
                          },
                          [&](const edit::Remove& r) { erase(files, r.kind, r.name); },
                          [&](const edit::RemoveUnder& r) {
                            const auto drop = [&](auto& map) {
                              std::erase_if(map, [&](const auto& e) { return in_folder(e.second.package, r.folder); });
                            };
                            drop(files.aliases);
                            drop(files.hotkeys);
                            drop(files.triggers);
                          },
                          [&](const auto& move) {
                            // Takes the two folder edits, Rehome and Reprefix, in the variant
                            // rewrite_folder is given. Only the package field is rewritten, so the
                            // map keys stay.
                            const std::variant<Rehome, Reprefix> rewrite = move;
                            each_definition(files, [&](auto& d) { rewrite_folder(d.package, rewrite); });
                          }},
               one);
    if (refused) return refused;
  }
  return std::nullopt;
}

SaveResult save_change(const config::Home& home, std::string_view server, const ScriptChange& change) {
  auto home_dir = home.dir();
  // The writers report a missing home in their own words; the first one says it.
  if (!home_dir) {
    auto st = config::save_aliases(home, server, {});
    return {failure(kAliases, st ? Error("home directory unavailable") : st.error()), std::nullopt};
  }
  const auto server_dir = *home_dir / std::string(server);
  // Taken before the files are read and held until return: two saves in this process for one
  // server could otherwise start from the same contents, and the later would undo the earlier.
  std::lock_guard turn(server_turn(server_dir));
  // Scripts of the server's sessions save these files too; each file is
  // held from the read to the last write (always in this order).
  auto lock_aliases = config::lock_automation_file(home, server, kAliases.dir);
  auto lock_hotkeys = config::lock_automation_file(home, server, kHotkeys.dir);
  auto lock_triggers = config::lock_automation_file(home, server, kTriggers.dir);

  // A file that does not load is never written over: what it holds would be
  // lost with it.
  KindMaps now;
  {
    auto aliases = config::load_aliases(home, server);
    if (!aliases) return {failure(kAliases, aliases.error()), std::nullopt};
    auto hotkeys = config::load_hotkeys(home, server);
    if (!hotkeys) return {failure(kHotkeys, hotkeys.error()), std::nullopt};
    auto triggers = config::load_triggers(home, server);
    if (!triggers) return {failure(kTriggers, triggers.error()), std::nullopt};
    now = {std::move(*aliases), std::move(*hotkeys), std::move(*triggers)};
  }
  // The maps as read are kept apart: they show which kinds changed, and go back to the caller when
  // the save fails.
  KindMaps next = now;
  if (auto refused = apply_change(next, change)) return {refused, std::move(now)};

  // Compared by value, so an edit that leaves a kind as it was does not write its file.
  const std::array<bool, 3> changed{next.aliases != now.aliases, next.hotkeys != now.hotkeys,
                                    next.triggers != now.triggers};
  const std::array<Result<std::string>, 3> texts{config::write_aliases(next.aliases),
                                                 config::write_hotkeys(next.hotkeys),
                                                 config::write_triggers(next.triggers)};
  const auto save = [&](std::size_t i) -> Status {
    switch (i) {
      case 0: return config::save_aliases(home, server, next.aliases);
      case 1: return config::save_hotkeys(home, server, next.hotkeys);
      default: return config::save_triggers(home, server, next.triggers);
    }
  };

  // Checked first: a writer that meets a missing directory or a text it
  // cannot make fails before it writes, so asking it gives its own message.
  std::array<Before, 3> before;
  // This pass ends for every changed kind before the first write, so a missing triggers directory
  // is found while aliases.json is still untouched.
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    if (!changed[i]) continue;
    const auto dir = server_dir / std::string(kKinds[i]->dir);
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec) || !texts[i]) {
      auto st = save(i);
      return {failure(*kKinds[i], st ? Error("the file could not be checked") : st.error()), std::move(now)};
    }
    before[i].path = dir / std::string(kKinds[i]->file);
    // An absent file gives none, which put_back takes as a file to remove. A read error ends the
    // save here, since there would be no bytes to restore.
    auto old = read_file_if_exists(before[i].path);
    if (!old) return {failure(*kKinds[i], old.error()), std::move(now)};
    before[i].text = std::move(*old);
  }

  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    if (!changed[i]) continue;
    auto st = save(i);
    if (st) {
      before[i].written = true;
      continue;
    }
    std::string text = failure(*kKinds[i], st.error());
    // If aliases and triggers changed and triggers fails, index 0 is marked written and 1 was
    // skipped, so only aliases.json is put back.
    for (const auto& b : before) {
      if (!b.written) continue;
      // Said, not hidden: the files then disagree until the next save.
      if (auto back = put_back(b); !back) {
        text += fmt::format(" ({} could not be put back: {})", display_path(b.path), back.error().message());
      }
    }
    return {std::move(text), std::move(now)};
  }
  return {std::nullopt, std::move(next)};
}

}  // namespace korvel::ui::automations_window::model
