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

// The snapshot comes back as an owning pointer. In a call such as `list.set(*atlas_of(m), ...)`
// that temporary lives until the whole expression ends, so the atlas cannot go away while the
// command is being built from it.
mapper::AtlasPtr atlas_of(const Model& m) { return m.mapper.get_current_atlas(); }

// A property row of that name is replaced, not repeated.
void put_row(std::vector<PropertyRow>& rows, std::string name, std::string value) {
  // The match is exact, so "Door" and "door" are two rows. The callers pass a name that is already
  // trimmed.
  const auto same = std::ranges::find(rows, name, &PropertyRow::name);
  if (same != rows.end()) {
    same->value = std::move(value);
    return;
  }
  // Rows stay sorted by name after an insertion. Handlers address a row by its index, so indices
  // taken before an insertion may name a different row afterwards.
  rows.push_back({std::move(name), std::move(value), false});
  std::ranges::stable_sort(rows, {}, &PropertyRow::name);
}

// The room's or the area's properties: the rows, the new row's buffers,
// the owner while one is shown, and the commands that set and delete one.
template <class Owner>
struct PropertyList {
  // Pointers to members of the state let one set of templates serve both lists: the functions
  // below reach the buffers through `m.inspector.*list.rows` and never name the room's or the
  // area's own fields.
  std::vector<PropertyRow> inspector::State::*rows;
  std::string inspector::State::*new_name;
  std::string inspector::State::*new_value;
  // Returns nothing when there is no owner to edit; each function below tests this before it
  // builds a command.
  std::optional<Owner> (*owner)(const Model&);
  std::optional<commands::Command> (*set)(const mapper::AtlasCache&, Owner, std::string, std::string);
  std::optional<commands::Command> (*remove)(const mapper::AtlasCache&, Owner, std::string);
};

// Wraps the field in a function so that it fits the `owner` pointer, as `single_room` does for
// rooms.
std::optional<map::AreaId> shown_area(const Model& m) { return m.editor.area; }

constexpr PropertyList<map::RoomKey> kRoomProperties{&inspector::State::properties,
                                                     &inspector::State::new_property_name,
                                                     &inspector::State::new_property_value,
                                                     single_room,
                                                     commands::set_room_property,
                                                     commands::delete_room_property};
constexpr PropertyList<map::AreaId> kAreaProperties{&inspector::State::area_properties,
                                                    &inspector::State::new_area_property_name,
                                                    &inspector::State::new_area_property_value,
                                                    shown_area,
                                                    commands::set_area_property,
                                                    commands::delete_area_property};

// Stores the text in the row first, then turns it into a command for the owner. The row is copied
// to and the original moved into the command, so both hold the same text.
template <class Owner>
Update set_value(Model& m, const PropertyList<Owner>& list, std::size_t row, std::string text) {
  std::vector<PropertyRow>& rows = m.inspector.*list.rows;
  // The index comes with the message and may be past the end of the present list; such a message
  // changes nothing.
  if (row >= rows.size()) return Update::none();
  rows[row].value = text;
  const std::optional<Owner> owner = list.owner(m);
  if (!owner) return Update::none();
  return push_command(m, list.set(*atlas_of(m), *owner, rows[row].name, std::move(text)));
}

// Drops the row from the shown list at once and sends the matching delete command when an owner
// exists.
template <class Owner>
Update delete_row(Model& m, const PropertyList<Owner>& list, std::size_t row) {
  std::vector<PropertyRow>& rows = m.inspector.*list.rows;
  if (row >= rows.size()) return Update::none();
  // The name must be taken out before the erase: afterwards this index holds the next row, or none
  // at all.
  std::string name = std::move(rows[row].name);
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(row));
  const std::optional<Owner> owner = list.owner(m);
  if (!owner) return Update::none();
  return push_command(m, list.remove(*atlas_of(m), *owner, std::move(name)));
}

// The new row's name and value, trimmed of white space around the name.
template <class Owner>
Update add_row(Model& m, const PropertyList<Owner>& list) {
  inspector::State& s = m.inspector;
  // Only the name is trimmed; the value goes in exactly as typed. A name of nothing but white
  // space becomes empty and is refused below, with both buffers left as they are.
  std::string name = trimmed(s.*list.new_name);
  const std::optional<Owner> owner = list.owner(m);
  if (name.empty() || !owner) return Update::none();
  // The command gets copies of the name and value, because both are still needed for the row.
  // Moving the value into the row has to come after this line, or the command would carry an
  // emptied string.
  Update out = push_command(m, list.set(*atlas_of(m), *owner, name, s.*list.new_value));
  put_row(s.*list.rows, std::move(name), std::move(s.*list.new_value));
  (s.*list.new_name).clear();
  (s.*list.new_value).clear();
  return out;
}

}  // namespace

// Cuts white space from both ends and keeps it inside: "  north gate \n" gives "north gate".
std::string trimmed(std::string_view t) {
  const auto first = t.find_first_not_of(" \t\r\n\f\v");
  // Empty text and text of white space alone have no first character to keep; without this return,
  // `substr` would be called with an out-of-range start and throw.
  if (first == std::string_view::npos) return {};
  const auto last = t.find_last_not_of(" \t\r\n\f\v");
  // Both positions are inclusive, hence the plus one: for " ab " first is 1 and last is 2, so two
  // characters are taken.
  return std::string(t.substr(first, last - first + 1));
}

Update handle(Model& m, im::PropertyValueChanged& p) { return set_value(m, kRoomProperties, p.row, std::move(p.text)); }
Update handle(Model& m, im::PropertyDeleted& p) { return delete_row(m, kRoomProperties, p.row); }
// Typing a new row's name builds no command here; the buffer is read when AddProperty arrives.
Update handle(Model& m, im::NewPropertyNameChanged& t) {
  return keep_typed(m.inspector.new_property_name, std::move(t.text));
}
Update handle(Model& m, im::NewPropertyValueChanged& t) {
  return keep_typed(m.inspector.new_property_value, std::move(t.text));
}
Update handle(Model& m, im::AddProperty&) { return add_row(m, kRoomProperties); }

Update handle(Model& m, im::AreaPropertyValueChanged& p) {
  return set_value(m, kAreaProperties, p.row, std::move(p.text));
}
Update handle(Model& m, im::AreaPropertyDeleted& p) { return delete_row(m, kAreaProperties, p.row); }
Update handle(Model& m, im::NewAreaPropertyNameChanged& t) {
  return keep_typed(m.inspector.new_area_property_name, std::move(t.text));
}
Update handle(Model& m, im::NewAreaPropertyValueChanged& t) {
  return keep_typed(m.inspector.new_area_property_value, std::move(t.text));
}
Update handle(Model& m, im::AddAreaProperty&) { return add_row(m, kAreaProperties); }

Update handle(Model& m, im::NewTagChanged& t) { return keep_typed(m.inspector.new_tag, std::move(t.text)); }

// Builds the command from the text as given, while the shown list and the comparisons use the
// normalized tag.
Update handle(Model& m, im::AddTag& t) {
  inspector::State& s = m.inspector;
  const auto room = single_room(m);
  if (!room) return Update::none();
  const std::string tag = map::normalize_tag(t.text);
  Update out;
  if (auto command = commands::add_room_tag(*atlas_of(m), *room, t.text)) {
    out = push_command(m, std::move(command));
    // The list holds each tag once and sorted, so a tag already shown is not added again.
    if (std::ranges::find(s.tags, tag) == s.tags.end()) {
      s.tags.push_back(tag);
      std::ranges::stable_sort(s.tags);
    }
  }
  // The input is cleared only if it holds this same tag once normalized. Adding a different tag
  // leaves half-typed text alone. This also runs when no command was made.
  if (map::normalize_tag(s.new_tag) == tag) s.new_tag.clear();
  return out;
}

Update handle(Model& m, im::RemoveTag& t) {
  const auto room = single_room(m);
  if (!room) return Update::none();
  auto command = commands::remove_room_tag(*atlas_of(m), *room, t.text);
  // Without a command the shown list stays as it is, so a tag leaves the list only together with
  // its removal command.
  if (!command) return Update::none();
  Update out = push_command(m, std::move(command));
  std::erase(m.inspector.tags, map::normalize_tag(t.text));
  return out;
}

}  // namespace korvel::ui::map_editor_window::inspector_parts
