#include "ui/windows/automations_window/model/saving.h"

#include <array>
#include <filesystem>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/overloaded.h"
#include "core/config/automation_lock.h"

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
  bool written = false;
};

Status put_back(const Before& before) {
  if (before.text) return write_file_atomic(before.path, *before.text);
  std::error_code ec;
  std::filesystem::remove(before.path, ec);
  if (ec) return make_error(ec.message());
  return {};
}

std::string failure(const KindFile& kind, const Error& error) {
  return fmt::format(fmt::runtime(kind.failure), error.message());
}

}  // namespace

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
  for (const auto& entry : unplaced) {
    std::visit(Overloaded{[&](const config::AliasDefinition& d) { maps.aliases.try_emplace(entry.name, d); },
                          [&](const config::HotkeyDefinition& d) { maps.hotkeys.try_emplace(entry.name, d); },
                          [&](const config::TriggerDefinition& d) { maps.triggers.try_emplace(entry.name, d); },
                          [](const Folder&) {}},
               entry.script.value);
  }
  return maps;
}

std::optional<std::string> serialize_scripts(const config::Home& home, std::string_view server,
                                             const ScriptTree& tree, const std::vector<UnplacedScript>& unplaced) {
  const KindMaps maps = files_of(tree, unplaced);
  auto home_dir = home.dir();
  // The writers report a missing home in their own words; the first one says it.
  if (!home_dir) {
    auto st = config::save_aliases(home, server, maps.aliases);
    return failure(kAliases, st ? Error("home directory unavailable") : st.error());
  }
  const auto server_dir = *home_dir / std::string(server);
  std::lock_guard turn(server_turn(server_dir));
  // Scripts of the server's sessions save these files too; each file is
  // held from the check to the last write (always in this order).
  auto lock_aliases = config::lock_automation_file(home, server, kAliases.dir);
  auto lock_hotkeys = config::lock_automation_file(home, server, kHotkeys.dir);
  auto lock_triggers = config::lock_automation_file(home, server, kTriggers.dir);

  const std::array<const KindFile*, 3> kinds{&kAliases, &kHotkeys, &kTriggers};
  const std::array<Result<std::string>, 3> texts{config::write_aliases(maps.aliases),
                                                 config::write_hotkeys(maps.hotkeys),
                                                 config::write_triggers(maps.triggers)};
  const auto save = [&](std::size_t i) -> Status {
    switch (i) {
      case 0: return config::save_aliases(home, server, maps.aliases);
      case 1: return config::save_hotkeys(home, server, maps.hotkeys);
      default: return config::save_triggers(home, server, maps.triggers);
    }
  };

  // Checked first: a writer that meets a missing directory or a text it
  // cannot make fails before it writes, so asking it gives its own message.
  std::array<Before, 3> before;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const auto dir = server_dir / std::string(kinds[i]->dir);
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec) || !texts[i]) {
      auto st = save(i);
      return failure(*kinds[i], st ? Error("the file could not be checked") : st.error());
    }
    before[i].path = dir / std::string(kinds[i]->file);
    auto old = read_file_if_exists(before[i].path);
    if (!old) return failure(*kinds[i], old.error());
    before[i].text = std::move(*old);
  }

  for (std::size_t i = 0; i < kinds.size(); ++i) {
    auto st = save(i);
    if (st) {
      before[i].written = true;
      continue;
    }
    std::string text = failure(*kinds[i], st.error());
    for (const auto& b : before) {
      if (!b.written) continue;
      // Said, not hidden: the files then disagree until the next save.
      if (auto back = put_back(b); !back) {
        text += fmt::format(" ({} could not be put back: {})", display_path(b.path), back.error().message());
      }
    }
    return text;
  }
  return std::nullopt;
}

}  // namespace korvel::ui::automations_window::model
