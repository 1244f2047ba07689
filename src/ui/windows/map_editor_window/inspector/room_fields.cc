// The room's fields in the inspector: one row per field of the selected
// room, and the colour and level set on every room of a multiple selection.

#include "ui/windows/map_editor_window/inspector/field_rows.h"
#include "ui/windows/map_editor_window/inspector/handlers.h"

#include "cloud/mapper/atlas_cache.h"
#include "ui/windows/map_editor_window/commands/edit_commands.h"

namespace korvel::ui::map_editor_window::inspector_parts {

namespace {

using inspector::State;
using map::RoomUpdates;

// Each constant ties together the kind of edit, the state's text buffer, the converter for that
// text and the member of the update it fills; the handlers below differ only in which constant
// they pass to `edit`.
constexpr Field kTitle{EditField::Title, &State::title, as::text, &RoomUpdates::title};
constexpr Field kDescription{EditField::Description, &State::description, as::text, &RoomUpdates::description};
constexpr Field kLevel{EditField::Level, &State::level, as::int32, &RoomUpdates::level};
// X and Y have separate buffers and update members but share one edit kind, Position.
constexpr Field kX{EditField::Position, &State::x, as::number, &RoomUpdates::x};
constexpr Field kY{EditField::Position, &State::y, as::number, &RoomUpdates::y};
// The converter for the colour accepts empty text as well as a colour.
constexpr Field kColor{EditField::Color, &State::color, as::color_or_empty, &RoomUpdates::color};

// The selection's rooms all take the one update.
Update bulk_edit(Model& m, const RoomUpdates& u) {
  return push_command(m, commands::bulk_edit_rooms(*m.mapper.get_current_atlas(), *m.editor.area,
                                                   m.editor.selection, u));
}

}  // namespace

Update handle(Model& m, im::TitleChanged& t) { return edit(m, kTitle, std::move(t.text)); }
Update handle(Model& m, im::DescriptionAction& d) {
  // An action that carries no edited text leaves the room untouched; the check must precede the
  // dereference below.
  if (!d.edited) return Update::none();
  return edit(m, kDescription, std::move(*d.edited));
}
Update handle(Model& m, im::LevelChanged& t) { return edit(m, kLevel, std::move(t.text)); }
Update handle(Model& m, im::XChanged& t) { return edit(m, kX, std::move(t.text)); }
Update handle(Model& m, im::YChanged& t) { return edit(m, kY, std::move(t.text)); }
Update handle(Model& m, im::ColorChanged& t) { return edit(m, kColor, std::move(t.text)); }

// Typing in the multiple selection's inputs builds no command here; the rooms are changed by the
// two Apply handlers, which read these buffers.
Update handle(Model& m, im::MultiColorChanged& t) { return keep_typed(m.inspector.multi_color, std::move(t.text)); }
Update handle(Model& m, im::MultiLevelChanged& t) { return keep_typed(m.inspector.multi_level, std::move(t.text)); }

// The area check also protects `bulk_edit`, which dereferences the area without testing it. Empty
// text passes and is sent as the colour, while text that is neither empty nor a colour stops here.
Update handle(Model& m, im::ApplyMultiColor&) {
  if (!m.editor.area || !inspector::is_color_or_empty(m.inspector.multi_color)) return Update::none();
  RoomUpdates u;
  u.color = m.inspector.multi_color;
  // One value is about to go to every selected room, so the colour no longer counts as mixed.
  m.inspector.multi_color_mixed = false;
  return bulk_edit(m, u);
}

// Unlike the colour, an empty or unreadable level gives no number and so no edit. With "3" typed,
// every selected room gets level 3.
Update handle(Model& m, im::ApplyMultiLevel&) {
  const auto level = inspector::parse_int32(m.inspector.multi_level);
  if (!m.editor.area || !level) return Update::none();
  RoomUpdates u;
  u.level = *level;
  m.inspector.multi_level_mixed = false;
  return bulk_edit(m, u);
}

}  // namespace korvel::ui::map_editor_window::inspector_parts
