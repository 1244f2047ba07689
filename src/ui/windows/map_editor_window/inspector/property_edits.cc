// The properties of the selected room and of the shown area, and the
// room's tags, in the inspector: each accepted edit is one command.

#include "ui/windows/map_editor_window/inspector/handlers.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "cloud/map/room_tag.h"
#include "cloud/mapper/atlas_cache.h"
#include "ui/windows/map_editor_window/commands/edit_commands.h"

namespace korvel::ui::map_editor_window::inspector_parts {

namespace {

using inspector::PropertyRow;

mapper::AtlasPtr atlas_of(const Model& m) { return m.mapper.get_current_atlas(); }

// A property row of that name is replaced, not repeated.
void put_row(std::vector<PropertyRow>& rows, std::string name, std::string value) {
  const auto same = std::ranges::find(rows, name, &PropertyRow::name);
  if (same != rows.end()) {
    same->value = std::move(value);
    return;
  }
  rows.push_back({std::move(name), std::move(value), false});
  std::ranges::stable_sort(rows, {}, &PropertyRow::name);
}

// The row is taken out of the list; its name, when the index named one.
std::optional<std::string> take_row(std::vector<PropertyRow>& rows, std::size_t row) {
  if (row >= rows.size()) return std::nullopt;
  std::string name = std::move(rows[row].name);
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(row));
  return name;
}

}  // namespace

std::string trimmed(std::string_view t) {
  const auto first = t.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = t.find_last_not_of(" \t\r\n\f\v");
  return std::string(t.substr(first, last - first + 1));
}

Update handle(Model& m, im::PropertyValueChanged& p) {
  inspector::State& s = m.inspector;
  if (p.row >= s.properties.size()) return Update::none();
  s.properties[p.row].value = p.text;
  const auto room = single_room(m);
  if (!room) return Update::none();
  return push_command(m,
                      commands::set_room_property(*atlas_of(m), *room, s.properties[p.row].name, std::move(p.text)));
}

Update handle(Model& m, im::PropertyDeleted& p) {
  std::optional<std::string> gone = take_row(m.inspector.properties, p.row);
  if (!gone) return Update::none();
  const auto room = single_room(m);
  if (!room) return Update::none();
  return push_command(m, commands::delete_room_property(*atlas_of(m), *room, std::move(*gone)));
}

Update handle(Model& m, im::NewPropertyNameChanged& t) {
  m.inspector.new_property_name = std::move(t.text);
  return Update::none();
}
Update handle(Model& m, im::NewPropertyValueChanged& t) {
  m.inspector.new_property_value = std::move(t.text);
  return Update::none();
}

Update handle(Model& m, im::AddProperty&) {
  inspector::State& s = m.inspector;
  std::string name = trimmed(s.new_property_name);
  const auto room = single_room(m);
  if (name.empty() || !room) return Update::none();
  Update out = push_command(m, commands::set_room_property(*atlas_of(m), *room, name, s.new_property_value));
  put_row(s.properties, std::move(name), std::move(s.new_property_value));
  s.new_property_name.clear();
  s.new_property_value.clear();
  return out;
}

Update handle(Model& m, im::AreaPropertyValueChanged& p) {
  inspector::State& s = m.inspector;
  if (p.row >= s.area_properties.size() || !m.editor.area) return Update::none();
  s.area_properties[p.row].value = p.text;
  return push_command(m, commands::set_area_property(*atlas_of(m), *m.editor.area, s.area_properties[p.row].name,
                                                     std::move(p.text)));
}

Update handle(Model& m, im::AreaPropertyDeleted& p) {
  std::optional<std::string> gone = take_row(m.inspector.area_properties, p.row);
  if (!gone || !m.editor.area) return Update::none();
  return push_command(m, commands::delete_area_property(*atlas_of(m), *m.editor.area, std::move(*gone)));
}

Update handle(Model& m, im::NewAreaPropertyNameChanged& t) {
  m.inspector.new_area_property_name = std::move(t.text);
  return Update::none();
}
Update handle(Model& m, im::NewAreaPropertyValueChanged& t) {
  m.inspector.new_area_property_value = std::move(t.text);
  return Update::none();
}

Update handle(Model& m, im::AddAreaProperty&) {
  inspector::State& s = m.inspector;
  std::string name = trimmed(s.new_area_property_name);
  if (name.empty() || !m.editor.area) return Update::none();
  Update out =
      push_command(m, commands::set_area_property(*atlas_of(m), *m.editor.area, name, s.new_area_property_value));
  put_row(s.area_properties, std::move(name), std::move(s.new_area_property_value));
  s.new_area_property_name.clear();
  s.new_area_property_value.clear();
  return out;
}

Update handle(Model& m, im::NewTagChanged& t) {
  m.inspector.new_tag = std::move(t.text);
  return Update::none();
}

Update handle(Model& m, im::AddTag& t) {
  inspector::State& s = m.inspector;
  const auto room = single_room(m);
  if (!room) return Update::none();
  const std::string tag = map::normalize_tag(t.text);
  Update out;
  if (auto command = commands::add_room_tag(*atlas_of(m), *room, t.text)) {
    out = push_command(m, std::move(command));
    if (std::ranges::find(s.tags, tag) == s.tags.end()) {
      s.tags.push_back(tag);
      std::ranges::stable_sort(s.tags);
    }
  }
  if (map::normalize_tag(s.new_tag) == tag) s.new_tag.clear();
  return out;
}

Update handle(Model& m, im::RemoveTag& t) {
  const auto room = single_room(m);
  if (!room) return Update::none();
  auto command = commands::remove_room_tag(*atlas_of(m), *room, t.text);
  if (!command) return Update::none();
  Update out = push_command(m, std::move(command));
  std::erase(m.inspector.tags, map::normalize_tag(t.text));
  return out;
}

}  // namespace korvel::ui::map_editor_window::inspector_parts
