#pragma once

// One handler per inspector message, in the file of its field group:
// room_fields.cc, property_edits.cc, exit_fields.cc, label_fields.cc,
// shape_fields.cc, secret_marks_update.cc, and the colour picker's in
// update.cc. A message without a handler does not compile (update.cc).

#include <concepts>
#include <type_traits>

#include "ui/windows/map_editor_window/inspector/update_parts.h"

namespace korvel::ui::map_editor_window::inspector_parts {

namespace im = inspector::msg;

// The room's fields, of one room or of a multiple selection.
Update handle(Model& m, im::TitleChanged& t);
Update handle(Model& m, im::DescriptionAction& d);
Update handle(Model& m, im::LevelChanged& t);
Update handle(Model& m, im::XChanged& t);
Update handle(Model& m, im::YChanged& t);
Update handle(Model& m, im::ColorChanged& t);
Update handle(Model& m, im::MultiColorChanged& t);
Update handle(Model& m, im::MultiLevelChanged& t);
Update handle(Model& m, im::ApplyMultiColor& a);
Update handle(Model& m, im::ApplyMultiLevel& a);

// Properties of the room and of the area, and the room's tags.
Update handle(Model& m, im::PropertyValueChanged& p);
Update handle(Model& m, im::PropertyDeleted& p);
Update handle(Model& m, im::NewPropertyNameChanged& t);
Update handle(Model& m, im::NewPropertyValueChanged& t);
Update handle(Model& m, im::AddProperty& a);
Update handle(Model& m, im::AreaPropertyValueChanged& p);
Update handle(Model& m, im::AreaPropertyDeleted& p);
Update handle(Model& m, im::NewAreaPropertyNameChanged& t);
Update handle(Model& m, im::NewAreaPropertyValueChanged& t);
Update handle(Model& m, im::AddAreaProperty& a);
Update handle(Model& m, im::NewTagChanged& t);
Update handle(Model& m, im::AddTag& t);
Update handle(Model& m, im::RemoveTag& t);

// The room's exits.
Update handle(Model& m, im::ExitFromChanged& e);
Update handle(Model& m, im::ExitToAreaChanged& e);
Update handle(Model& m, im::ExitToRoomChanged& e);
Update handle(Model& m, im::ExitToDirectionChanged& e);
Update handle(Model& m, im::ExitPathChanged& e);
Update handle(Model& m, im::ExitCommandChanged& e);
Update handle(Model& m, im::ExitWeightChanged& e);
Update handle(Model& m, im::ExitColorChanged& e);
Update handle(Model& m, im::ExitHiddenToggled& e);
Update handle(Model& m, im::ExitClosedToggled& e);
Update handle(Model& m, im::ExitLockedToggled& e);
Update handle(Model& m, im::ExitStyleChanged& e);
Update handle(Model& m, im::ExitDeleted& e);
Update handle(Model& m, im::AddExit& a);

// The label's fields.
Update handle(Model& m, im::LabelTextChanged& t);
Update handle(Model& m, im::LabelColorChanged& t);
Update handle(Model& m, im::LabelBackgroundChanged& t);
Update handle(Model& m, im::LabelFontSizeChanged& t);
Update handle(Model& m, im::LabelFontWeightChanged& t);
Update handle(Model& m, im::LabelHorizontalAlignmentChanged& a);
Update handle(Model& m, im::LabelVerticalAlignmentChanged& a);
Update handle(Model& m, im::LabelBoundsChanged& b);

// The shape's fields.
Update handle(Model& m, im::ShapeTypeChanged& t);
Update handle(Model& m, im::ShapeFillChanged& t);
Update handle(Model& m, im::ShapeStrokeChanged& t);
Update handle(Model& m, im::ShapeStrokeWidthChanged& t);
Update handle(Model& m, im::ShapeBorderRadiusChanged& t);
Update handle(Model& m, im::ShapeBoundsChanged& b);

// The colour picker.
Update handle(Model& m, im::TogglePicker& t);
Update handle(Model& m, im::Picker& p);

// Secret marks.
Update handle(Model& m, im::RoomSecretToggled& t);
Update handle(Model& m, im::ExitSecretToggled& t);
Update handle(Model& m, im::LabelSecretToggled& t);
Update handle(Model& m, im::ShapeSecretToggled& t);
Update handle(Model& m, im::RoomPropertySecretToggled& t);
Update handle(Model& m, im::AreaPropertySecretToggled& t);
Update handle(Model& m, im::MarkSelectionSecret& t);
Update handle(Model& m, im::SecretMarksSent& sent);

template <class M>
struct HasHandler : std::bool_constant<requires(Model& m, M& msg) {
  { handle(m, msg) } -> std::same_as<Update>;
}> {};

}  // namespace korvel::ui::map_editor_window::inspector_parts
