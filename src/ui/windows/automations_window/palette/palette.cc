#include "ui/windows/automations_window/palette/palette.h"

#include <algorithm>

#include <fmt/format.h>
#include <unicode/ucasemap.h>

#include "ui/windows/automations_window/handlers.h"
#include "ui/windows/automations_window/model/package_graph.h"

namespace korvel::ui::automations_window::palette {

namespace {

using model::NodeStatus;

std::uint8_t byte(NodeStatus s) { return static_cast<std::uint8_t>(s); }

std::string join(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "/" + name;
}

void collect_jump(const model::ScriptTree& level, const std::string& parent, const AutomationsWindow& w,
                  std::vector<Item>& out) {
  for (const auto& [name, entry] : level) {
    if (const auto* folder = std::get_if<model::Folder>(&entry.value)) {
      const std::string path = join(parent, name);
      out.push_back({"folder", "Jump to", name, Message{message::OpenFolder{path}}, model::kNoStatus});
      collect_jump(folder->entries, path, w, out);
      continue;
    }
    std::string_view kind = "alias";
    bool enabled = true;
    std::visit(
        [&]<class D>(const D& def) {
          if constexpr (!std::is_same_v<D, model::Folder>) enabled = def.enabled;
          if constexpr (std::is_same_v<D, config::HotkeyDefinition>) kind = "hotkey";
          if constexpr (std::is_same_v<D, config::TriggerDefinition>) kind = "trigger";
        },
        entry.value);
    const auto& folder = *entry.package();
    const bool folder_on = package_plan::is_package_effectively_enabled(folder.value_or(""), w.folder_tree);
    const bool on = enabled && folder_on;
    out.push_back({kind, "Jump to", name, Message{message::OpenScript{{name, folder}}},
                   byte(on ? NodeStatus::Enabled : NodeStatus::Disabled), on ? &entry : nullptr});
  }
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

std::uint8_t shown_status(const Item& item) {
  if (item.script && item.status == byte(NodeStatus::Enabled) && model::script_has_error(*item.script)) {
    return byte(NodeStatus::Error);
  }
  return item.status;
}

std::string lower(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  static thread_local UCaseMap* map = ucasemap_open("", 0, &status);
  status = U_ZERO_ERROR;
  std::string out(text.size() * 3 + 4, '\0');
  const auto size = static_cast<int32_t>(text.size());
  int32_t n = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(), size, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.resize(static_cast<std::size_t>(n));
    n = ucasemap_utf8ToLower(map, out.data(), n, text.data(), size, &status);
  }
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::vector<Item> all_items(const AutomationsWindow& w) {
  std::vector<Item> out;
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
    if (current) {
      out.push_back({"folder", "Move", fmt::format("Move {} to top level", name),
                     Message{message::SetScriptFolder{std::nullopt}}, model::kNoStatus});
    }
    auto paths = model::all_folder_paths(w.scripts);
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
      if (current && *current == path) continue;
      const bool on = package_plan::is_package_effectively_enabled(path, w.folder_tree);
      out.push_back({"folder", "Move", fmt::format("Move {} to {}", name, path),
                     Message{message::SetScriptFolder{path}}, byte(on ? NodeStatus::Enabled : NodeStatus::Disabled)});
    }
  }

  collect_jump(w.scripts, "", w, out);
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

std::vector<Item> filter_items(std::vector<Item> items, std::string_view query) {
  if (query.empty()) return items;
  const std::string needle = lower(query);
  std::erase_if(items, [&](const Item& item) {
    return !contains(lower(item.label), needle) && !contains(lower(item.category), needle);
  });
  return items;
}

std::vector<Item> palette_items(const AutomationsWindow& w) { return filter_items(all_items(w), w.palette_query); }

}  // namespace korvel::ui::automations_window::palette

namespace korvel::ui::automations_window {

Update handle(W& w, m::PaletteMove& m) {
  if (!w.palette_open) return Update::none();
  const auto n = static_cast<std::int32_t>(palette::palette_items(w).size());
  if (n == 0) {
    w.palette_active = 0;
    return Update::none();
  }
  const std::int32_t at = (static_cast<std::int32_t>(w.palette_active) + m.step) % n;
  w.palette_active = static_cast<std::size_t>(at < 0 ? at + n : at);
  return Update::none();
}

// The entry's message goes back through update, so the unsaved-changes
// guard holds it like any other navigation.
Update handle(W& w, m::PaletteRunActive&) {
  if (!w.palette_open) return Update::none();
  auto items = palette::palette_items(w);
  if (w.palette_active >= items.size() || !items[w.palette_active].message) return Update::none();
  w.palette_open = false;
  return window_kit::Task<Message>::deliver(std::move(*items[w.palette_active].message));
}

}  // namespace korvel::ui::automations_window
