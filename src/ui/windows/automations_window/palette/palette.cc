/*
 * Builds the command palette's rows from the window's state and handles its opening, typing,
 * moving and running. The rows are not stored: every use gathers them all again and filters them
 * by the current query. The active position is thus only an index into a list that may have
 * changed since, which is why a new query resets it and running checks it against the fresh list.
 * Each row carries the message that performs it, so choosing a row comes down to delivering that
 * message.
 */
#include "ui/windows/automations_window/palette/palette.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>
#include <unicode/ucasemap.h>

#include "base/ascii.h"
#include "ui/windows/automations_window/handlers.h"
#include "ui/windows/automations_window/model/package_graph.h"

namespace korvel::ui::automations_window::palette {

namespace {

using model::NodeStatus;

std::uint8_t byte(NodeStatus s) { return static_cast<std::uint8_t>(s); }

std::string join(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "/" + name;
}

// Whether a folder path is switched on, asked once per path of a walk.
class FolderSwitches {
 public:
  explicit FolderSwitches(const package_plan::FolderTree& tree) : tree_(tree) {}
  // No path means the top level, which counts as on. Otherwise try_emplace finds the path or
  // inserts a placeholder in one step, and the tree is asked only when the path is new. Answers
  // are not refreshed, so an instance must not outlive a change to the folders.
  bool on(const std::optional<std::string>& path) {
    if (!path) return true;
    auto [at, fresh] = known_.try_emplace(*path, false);
    if (fresh) at->second = package_plan::is_package_effectively_enabled(*path, tree_);
    return at->second;
  }

 private:
  const package_plan::FolderTree& tree_;
  std::map<std::string, bool, std::less<>> known_;
};

// Walks depth first, so a folder's row comes directly before the rows of its contents. The parent
// path grows on the way down: "a" and then "b" gives "a/b", while the row shows just "b".
void collect_jump(const model::ScriptTree& level, const std::string& parent, const State& w,
                  FolderSwitches& switches, std::vector<Item>& out) {
  for (const auto& [name, entry] : level) {
    if (const auto* folder = std::get_if<model::Folder>(&entry.value)) {
      const std::string path = join(parent, name);
      out.push_back({"folder", "Jump to", name, Message{message::OpenFolder{path}}, model::kNoStatus});
      collect_jump(folder->entries, path, w, switches, out);
      continue;
    }
    std::string_view kind = "alias";
    bool enabled = true;
    // The visitor is compiled for folders too, although they were handled above, so the constexpr
    // test keeps the enabled flag from being read on them. A script that is neither hotkey nor
    // trigger keeps the kind "alias".
    std::visit(
        [&]<class D>(const D& def) {
          if constexpr (!std::is_same_v<D, model::Folder>) enabled = def.enabled;
          if constexpr (std::is_same_v<D, config::HotkeyDefinition>) kind = "hotkey";
          if constexpr (std::is_same_v<D, config::TriggerDefinition>) kind = "trigger";
        },
        entry.value);
    const auto& folder = *entry.package();
    const bool folder_on = switches.on(folder);
    const bool on = enabled && folder_on;
    // A script is on only if both it and its folder are. Just those rows keep a pointer to their
    // entry, for the error check in shown_status. It points into the window's script tree, so the
    // row must not be used after that tree changes.
    out.push_back({kind, "Jump to", name, Message{message::OpenScript{{name, folder}}},
                   byte(on ? NodeStatus::Enabled : NodeStatus::Disabled), on ? &entry : nullptr});
  }
}

// Whether the lower case of `text` holds `needle` (already lower case):
// ASCII text is compared in place, anything else lower-cased first.
bool lower_contains(std::string_view text, std::string_view needle) {
  if (!is_ascii(text)) return lower(text).find(needle) != std::string::npos;
  if (needle.size() > text.size()) return false;
  // Tries each start that leaves room for the whole needle: "alias" is found in "Create alias" at
  // position 7. The size test above spares a pointless loop, and an empty needle matches at once.
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    std::size_t j = 0;
    while (j < needle.size() && ascii_lower(text[i + j]) == needle[j]) ++j;
    if (j == needle.size()) return true;
  }
  return false;
}

}  // namespace

// An error replaces only the enabled status, so a script that is switched off keeps showing as
// disabled even if it has one.
std::uint8_t shown_status(const Item& item) {
  if (item.script && item.status == byte(NodeStatus::Enabled) && model::script_has_error(*item.script)) {
    return byte(NodeStatus::Error);
  }
  return item.status;
}

std::string lower(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  // One case map per thread is opened on first use and kept, which spares opening it for every
  // label.
  static thread_local UCaseMap* map = ucasemap_open("", 0, &status);
  status = U_ZERO_ERROR;
  // Lower-casing can change the length in bytes, so the buffer starts with room to spare: 10 bytes
  // of text get 34.
  std::string out(text.size() * 3 + 4, '\0');
  const auto size = static_cast<int32_t>(text.size());
  int32_t n = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(), size, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    // ICU functions do nothing when entered with a failure code, so the overflow has to be cleared
    // before the second try. The first try has left the needed length in n. An exact fit leaves no
    // room for a terminator, which ICU reports as a warning, not a failure.
    status = U_ZERO_ERROR;
    out.resize(static_cast<std::size_t>(n));
    n = ucasemap_utf8ToLower(map, out.data(), n, text.data(), size, &status);
  }
  // Text that cannot be converted comes back unchanged, so matching it then depends on case.
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

namespace {

// Counts folders as well as scripts: two scripts beside a folder of three give 3 + 3 = 6, the
// number of rows collect_jump makes.
std::size_t count_entries(const model::ScriptTree& level) {
  std::size_t n = level.size();
  for (const auto& [name, entry] : level) {
    if (const auto* folder = std::get_if<model::Folder>(&entry.value)) n += count_entries(folder->entries);
  }
  return n;
}

}  // namespace

std::vector<Item> all_items(const State& w) {
  // In the reserve below, 16 covers the ten fixed rows and the move to top level. The doubled tree
  // count leaves room for a jump row per entry and a move row per folder.
  std::vector<Item> out;
  // Filled anew on every keystroke: one allocation, not a dozen moves.
  out.reserve(16 + 2 * count_entries(w.scripts) + w.installed.packages.size() + w.local_packages.size());
  const auto add = [&](std::string_view category, std::string label, Message m) {
    out.push_back({std::nullopt, category, std::move(label), std::move(m), model::kNoStatus});
  };
  add("Create", "Create alias", message::NewAlias{});
  add("Create", "Create trigger", message::NewTrigger{});
  add("Create", "Create hotkey", message::NewHotkey{});
  add("Create", "Create folder", message::NewFolder{});
  add("Create", "Create module", message::NewModule{});
  add("Create", "Create package", message::NewPackage{});
  add("Go", "Discover packages", message::OpenDiscover{});
  add("Go", "Private & shared packages", message::OpenShared{});
  add("Go", "Session store & events", message::OpenStore{});
  add("Go", "Reload all scripts", message::Reload{});

  if (const auto* selected = std::get_if<selection::Script>(&w.selection)) {
    const std::string& name = selected->key.name;
    const auto current = model::find_script_folder(w.scripts, name);
    // No folder means there is nothing to move out of, so the top level is offered only to a
    // script that is inside one.
    if (current) {
      out.push_back({"folder", "Move", fmt::format("Move {} to top level", name),
                     Message{message::SetScriptFolder{std::nullopt}}, model::kNoStatus});
    }
    auto paths = model::all_folder_paths(w.scripts);
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
      // The folder the script is already in is left out, as moving there would change nothing.
      if (current && *current == path) continue;
      const bool on = package_plan::is_package_effectively_enabled(path, w.folder_tree);
      out.push_back({"folder", "Move", fmt::format("Move {} to {}", name, path),
                     Message{message::SetScriptFolder{path}}, byte(on ? NodeStatus::Enabled : NodeStatus::Disabled)});
    }
  }

  FolderSwitches switches(w.folder_tree);
  collect_jump(w.scripts, "", w, switches, out);
  for (const auto& entry : w.installed.packages) {
    const bool on = w.graph.effectively_enabled(entry.specifier);
    out.push_back({"package", "Jump to", std::string(model::package_display_name(entry.specifier)),
                   Message{message::OpenInstalledPackage{entry.specifier}},
                   byte(on ? NodeStatus::Enabled : NodeStatus::Disabled)});
  }
  for (const auto& name : w.local_packages) {
    out.push_back({"package", "Jump to", name, Message{message::OpenOwnedPackage{name}}, byte(NodeStatus::Enabled)});
  }
  return out;
}

// A row stays if its label or its category holds the query, so "move" keeps every row of that
// category. Order is preserved, and an empty query keeps everything.
std::vector<Item> filter_items(std::vector<Item> items, std::string_view query) {
  if (query.empty()) return items;
  const std::string needle = lower(query);
  std::erase_if(items, [&](const Item& item) {
    return !lower_contains(item.label, needle) && !lower_contains(item.category, needle);
  });
  return items;
}

std::vector<Item> palette_items(const State& w) { return filter_items(all_items(w), w.palette_query); }

}  // namespace korvel::ui::automations_window::palette

namespace korvel::ui::automations_window {

using Task = window_kit::Task<Message>;

Update handle(W& w, m::PaletteMove& m) {
  if (!w.palette_open) return Update::none();
  const auto n = static_cast<std::int32_t>(palette::palette_items(w).size());
  // An empty list must leave before the remainder below, which would divide by zero.
  if (n == 0) {
    w.palette_active = 0;
    return Update::none();
  }
  // The highlight wraps at both ends. In C++ the remainder keeps the sign of the dividend: with 5
  // rows, stepping by -1 from 0 gives -1, corrected to 4, and stepping by 1 from 4 gives 0.
  const std::int32_t at = (static_cast<std::int32_t>(w.palette_active) + m.step) % n;
  w.palette_active = static_cast<std::size_t>(at < 0 ? at + n : at);
  return Update::none();
}

// The entry's message goes back through update, so the unsaved-changes
// guard holds it like any other navigation.
Update handle(W& w, m::PaletteRunActive&) {
  if (!w.palette_open) return Update::none();
  auto items = palette::palette_items(w);
  // The list was just rebuilt and may be shorter than when the position was set. A position past
  // its end, or a row without a message, runs nothing and leaves the palette open.
  if (w.palette_active >= items.size() || !items[w.palette_active].message) return Update::none();
  w.palette_open = false;
  return window_kit::Task<Message>::deliver(std::move(*items[w.palette_active].message));
}

// Each opening starts with an empty query and the first row active, whatever the last use left
// behind, and then moves the focus to the input.
Update handle(W& w, m::OpenPalette&) {
  w.palette_open = true;
  w.palette_query.clear();
  w.palette_active = 0;
  w.create_menu_open = false;
  return Task::window(window_kit::window_command::FocusInput{w.window, std::string(kPaletteInput)});
}

Update handle(W& w, m::ClosePalette&) {
  w.palette_open = false;
  return Update::none();
}

Update handle(W& w, m::PaletteQueryChanged& m) {
  w.palette_query = std::move(m.text);
  // The old position would point at an unrelated row of the newly filtered list, or past its end.
  w.palette_active = 0;
  return Update::none();
}

// The index is stored unchecked, because the run handler it passes on to tests both the range and
// whether the palette is open.
Update handle(W& w, m::PaletteRunAt& m) {
  w.palette_active = m.index;
  m::PaletteRunActive run;
  return handle(w, run);
}

}  // namespace korvel::ui::automations_window
