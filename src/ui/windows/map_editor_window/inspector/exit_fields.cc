// The selected room's exits in the inspector: one row per field of an
// exit row, the destination room, and adding and deleting exits.

#include "ui/windows/map_editor_window/inspector/field_rows.h"
#include "ui/windows/map_editor_window/inspector/handlers.h"

#include "cloud/mapper/atlas_cache.h"
#include "ui/windows/map_editor_window/commands/edit_commands.h"

namespace korvel::ui::map_editor_window::inspector_parts {

namespace {

using inspector::ExitRow;
using map::ExitUpdates;

// Each constant ties together the kind of edit, the ExitRow member shown in the panel, a
// conversion from as::, and the ExitUpdates member that receives the result. The handlers below
// pass one of them to edit() with the row and the new value.
constexpr Field kFrom{EditField::ExitFrom, &ExitRow::from_direction, as::choice<map::ExitDirection>,
                      &ExitUpdates::from_direction};
// Area and return direction share ExitDestination with the room number handled below, as the three
// together make up one destination. Both may be absent in the row.
constexpr Field kToArea{EditField::ExitDestination, &ExitRow::to_area, as::present<map::AreaId>,
                        &ExitUpdates::to_area_id};
constexpr Field kToDirection{EditField::ExitDestination, &ExitRow::to_direction, as::present<map::ExitDirection>,
                             &ExitUpdates::to_direction};
// The empty text is the exit without a path, or without a colour.
constexpr Field kPath{EditField::ExitPath, &ExitRow::path, as::text, &ExitUpdates::path};
constexpr Field kCommand{EditField::ExitCommand, &ExitRow::command, as::text, &ExitUpdates::command};
// A negative weight would let path searches run in circles.
constexpr Field kWeight{EditField::ExitWeight, &ExitRow::weight, as::non_negative, &ExitUpdates::weight};
constexpr Field kColor{EditField::Color, &ExitRow::color, as::color_or_empty, &ExitUpdates::color};
// The three flags share one kind of edit, so they are not told apart by it.
constexpr Field kHidden{EditField::ExitFlags, &ExitRow::hidden, as::choice<bool>, &ExitUpdates::is_hidden};
constexpr Field kClosed{EditField::ExitFlags, &ExitRow::closed, as::choice<bool>, &ExitUpdates::is_closed};
constexpr Field kLocked{EditField::ExitFlags, &ExitRow::locked, as::choice<bool>, &ExitUpdates::is_locked};
constexpr Field kStyle{EditField::ExitDrawStyle, &ExitRow::style, as::choice<map::ExitStyle>, &ExitUpdates::style};

}  // namespace

Update handle(Model& m, im::ExitFromChanged& e) { return edit(m, kFrom, e.row, e.direction); }
// Only the id of the choice goes into the edit; its name serves the list.
Update handle(Model& m, im::ExitToAreaChanged& e) { return edit(m, kToArea, e.row, e.choice.id); }
Update handle(Model& m, im::ExitToDirectionChanged& e) { return edit(m, kToDirection, e.row, e.direction); }
// The message is taken by non-const reference so that its text can be moved out, which leaves
// e.text unspecified afterwards.
Update handle(Model& m, im::ExitPathChanged& e) { return edit(m, kPath, e.row, std::move(e.text)); }
Update handle(Model& m, im::ExitCommandChanged& e) { return edit(m, kCommand, e.row, std::move(e.text)); }
Update handle(Model& m, im::ExitWeightChanged& e) { return edit(m, kWeight, e.row, std::move(e.text)); }
Update handle(Model& m, im::ExitColorChanged& e) { return edit(m, kColor, e.row, std::move(e.text)); }
Update handle(Model& m, im::ExitHiddenToggled& e) { return edit(m, kHidden, e.row, e.flag); }
Update handle(Model& m, im::ExitClosedToggled& e) { return edit(m, kClosed, e.row, e.flag); }
Update handle(Model& m, im::ExitLockedToggled& e) { return edit(m, kLocked, e.row, e.flag); }
Update handle(Model& m, im::ExitStyleChanged& e) { return edit(m, kStyle, e.row, e.style); }

// The destination room's number; the empty text is the exit without a
// destination.
Update handle(Model& m, im::ExitToRoomChanged& e) {
  // The index comes from a widget and may be older than the present list, so it is checked before
  // use.
  if (e.row >= m.inspector.exits.size()) return Update::none();
  ExitRow& r = m.inspector.exits[e.row];
  // The text is stored as typed, before any parsing, so the input keeps what the user wrote even
  // when no command follows. Only the trimmed copy is parsed.
  r.to_room = e.text;
  const std::string t = trimmed(e.text);
  if (t.empty()) {
    // An exit into an unshared map keeps its destination.
    if (!r.to_unknown) {
      r.to_area.reset();
      r.to_direction.reset();
    }
    // Resetting all three leaves no destination in the patch, which is what makes
    // commit_exit_field set clear_to. For an exit into an unshared map that flag stays false.
    return commit_exit_field(m, e.row, EditField::ExitDestination, [](ExitUpdates& u) {
      u.to_room_number.reset();
      u.to_area_id.reset();
      u.to_direction.reset();
    });
  }
  const auto n = inspector::parse_int32(t);
  // Text that is no number stays in the row but sends no command, so the map keeps its last
  // destination.
  if (!n) return Update::none();
  // Area and return direction are not touched here; commit_exit_field has already filled them in
  // from the map.
  return commit_exit_field(m, e.row, EditField::ExitDestination, [&](ExitUpdates& u) { u.to_room_number = *n; });
}

Update handle(Model& m, im::ExitDeleted& e) {
  inspector::State& s = m.inspector;
  if (e.row >= s.exits.size() || s.exits[e.row].to_unknown) return Update::none();
  // The id is copied before the erase, which destroys this element or moves the next one into its
  // place.
  const commands::Uuid id = s.exits[e.row].id;
  s.exits.erase(s.exits.begin() + static_cast<std::ptrdiff_t>(e.row));
  const auto room = single_room(m);
  if (!room) return Update::none();
  // Only the inspector's row is gone at this point; the atlas passed here still holds the exit.
  return push_command(m, commands::delete_exit(*m.mapper.get_current_atlas(), *room, id));
}

Update handle(Model& m, im::AddExit&) {
  // Without exactly one selected room there is nothing to attach an exit to. This handler adds no
  // row to the inspector's list itself.
  const auto room = single_room(m);
  if (!room) return Update::none();
  return push_command(m, commands::add_default_exit(room->area_id, room->room_number));
}

}  // namespace korvel::ui::map_editor_window::inspector_parts
