/*
 * Gives each inspector control its own message type, so that an overload of handle() can be picked
 * by type even where two messages carry the same data. The small structs at the top supply the
 * payloads, and most messages only derive from one of them to get a distinct name. Message joins
 * them in one variant. EditField, at the end, is separate: it names the field an accepted edit
 * belongs to when undo steps merge.
 */
#pragma once

// Everything the inspector's controls emit. Each payload is an owned value;
// row indexes name rows of the state's lists, and an index that no longer
// names a row makes the message do nothing.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "base/out_of_line_variant.h"
#include "cloud/api/cloud_error.h"
#include "ui/windows/map_editor_window/inspector/secret_marks.h"
#include "ui/windows/map_editor_window/inspector/state.h"

namespace korvel::ui::map_editor_window::inspector {

namespace msg {

// A message deriving from this stays an aggregate, so it is built with a second pair of braces for
// the base: NewAreaPropertyNameChanged{{text}}.
struct Text {
  std::string text;
};
// Braced values go in by position, row first and text second, as in AreaPropertyValueChanged{{i,
// text}}; swapping the members breaks such callers.
struct RowText {
  std::size_t row = 0;
  std::string text;
};
struct Row {
  std::size_t row = 0;
};
struct RowFlag {
  std::size_t row = 0;
  bool flag = false;
};
struct Flag {
  bool flag = false;
};
// A bound of a label or a shape: 0 x, 1 y, 2 width, 3 height.
struct BoundText {
  std::string text;
  // Label edits use this as an index into kBounds, whose order must match; 4 and above are ignored
  // there.
  std::size_t bound = 0;
};
struct RowDirection {
  std::size_t row = 0;
  map::ExitDirection direction = map::ExitDirection::North;
};

struct TitleChanged : Text {};
// The description editor's action: the whole text after an editing action,
// none for one that only moved the cursor or the selection.
struct DescriptionAction {
  // An emptied description is an engaged optional with an empty string, which is not the same as
  // none.
  std::optional<std::string> edited;
};
struct LevelChanged : Text {};
struct XChanged : Text {};
struct YChanged : Text {};
struct ColorChanged : Text {};
struct PropertyValueChanged : RowText {};
struct PropertyDeleted : Row {};
struct NewPropertyNameChanged : Text {};
struct NewPropertyValueChanged : Text {};
struct AddProperty {};
struct NewTagChanged : Text {};
struct AddTag : Text {};
struct RemoveTag : Text {};
struct MultiColorChanged : Text {};
struct MultiLevelChanged : Text {};
struct ApplyMultiColor {};
struct ApplyMultiLevel {};
struct AreaPropertyValueChanged : RowText {};
struct AreaPropertyDeleted : Row {};
struct NewAreaPropertyNameChanged : Text {};
struct NewAreaPropertyValueChanged : Text {};
struct AddAreaProperty {};
struct ExitFromChanged : RowDirection {};
struct ExitToAreaChanged {
  std::size_t row = 0;
  AreaChoice choice;
};
// The target room travels as the typed text, not as a number, so half-typed input can be carried
// too.
struct ExitToRoomChanged : RowText {};
struct ExitToDirectionChanged : RowDirection {};
struct ExitPathChanged : RowText {};
struct ExitCommandChanged : RowText {};
struct ExitWeightChanged : RowText {};
struct ExitColorChanged : RowText {};
struct ExitHiddenToggled : RowFlag {};
struct ExitClosedToggled : RowFlag {};
struct ExitLockedToggled : RowFlag {};
struct ExitStyleChanged {
  std::size_t row = 0;
  map::ExitStyle style = map::ExitStyle::Normal;
};
struct ExitDeleted : Row {};
struct AddExit {};
struct LabelTextChanged : Text {};
struct LabelColorChanged : Text {};
struct LabelBackgroundChanged : Text {};
struct LabelFontSizeChanged : Text {};
struct LabelFontWeightChanged : Text {};
struct LabelHorizontalAlignmentChanged {
  map::HorizontalAlignment alignment = map::HorizontalAlignment::Center;
};
struct LabelVerticalAlignmentChanged {
  map::VerticalAlignment alignment = map::VerticalAlignment::Center;
};
struct LabelBoundsChanged : BoundText {};
struct ShapeTypeChanged {
  map::ShapeType type = map::ShapeType::Rectangle;
};
struct ShapeFillChanged : Text {};
struct ShapeStrokeChanged : Text {};
struct ShapeStrokeWidthChanged : Text {};
struct ShapeBorderRadiusChanged : Text {};
struct ShapeBoundsChanged : BoundText {};
struct TogglePicker {
  ColorField field;
};
struct Picker {
  view_kit::ColorPickerMessage message;
};
struct RoomSecretToggled : Flag {};
struct ExitSecretToggled : RowFlag {};
struct LabelSecretToggled : Flag {};
struct ShapeSecretToggled : Flag {};
struct RoomPropertySecretToggled : RowFlag {};
struct AreaPropertySecretToggled : RowFlag {};
struct MarkSelectionSecret : Flag {};
// The outcome of sending marks, coming back as a message like a control's. It carries the request
// beside the result, so the handler can tell what was asked from the message alone.
struct SecretMarksSent {
  SecretMarksRequest request;
  cloud::api::CloudResult<SecretMarksCounts> result;
  AreaId area;
  bool notice = false;
};

}  // namespace msg

// A struct over the variant rather than an alias, so Message is a type of its own that can be
// declared without listing the alternatives. VariantOf names the variant beneath it.
struct Message : std::variant<
    msg::TitleChanged, msg::DescriptionAction, msg::LevelChanged, msg::XChanged, msg::YChanged, msg::ColorChanged,
    msg::PropertyValueChanged, msg::PropertyDeleted, msg::NewPropertyNameChanged, msg::NewPropertyValueChanged,
    msg::AddProperty, msg::NewTagChanged, msg::AddTag, msg::RemoveTag, msg::MultiColorChanged, msg::MultiLevelChanged,
    msg::ApplyMultiColor, msg::ApplyMultiLevel, msg::AreaPropertyValueChanged, msg::AreaPropertyDeleted,
    msg::NewAreaPropertyNameChanged, msg::NewAreaPropertyValueChanged, msg::AddAreaProperty, msg::ExitFromChanged,
    msg::ExitToAreaChanged, msg::ExitToRoomChanged, msg::ExitToDirectionChanged, msg::ExitPathChanged,
    msg::ExitCommandChanged, msg::ExitWeightChanged, msg::ExitColorChanged, msg::ExitHiddenToggled,
    msg::ExitClosedToggled, msg::ExitLockedToggled, msg::ExitStyleChanged, msg::ExitDeleted, msg::AddExit,
    msg::LabelTextChanged, msg::LabelColorChanged, msg::LabelBackgroundChanged, msg::LabelFontSizeChanged,
    msg::LabelFontWeightChanged, msg::LabelHorizontalAlignmentChanged, msg::LabelVerticalAlignmentChanged,
    msg::LabelBoundsChanged, msg::ShapeTypeChanged, msg::ShapeFillChanged, msg::ShapeStrokeChanged,
    msg::ShapeStrokeWidthChanged, msg::ShapeBorderRadiusChanged, msg::ShapeBoundsChanged, msg::TogglePicker,
    msg::Picker, msg::RoomSecretToggled, msg::ExitSecretToggled, msg::LabelSecretToggled, msg::ShapeSecretToggled,
    msg::RoomPropertySecretToggled, msg::AreaPropertySecretToggled, msg::MarkSelectionSecret, msg::SecretMarksSent> {
  KORVEL_VARIANT_MEMBERS_OUT_OF_LINE(Message);
};

// A new message needs its struct, its place in the list above, this count raised by one and a
// handle() overload; a miss in the count stops the build here.
static_assert(std::variant_size_v<VariantOf<Message>> == 61);

}  // namespace korvel::ui::map_editor_window::inspector

namespace korvel::ui::map_editor_window::inspector {

// The field of a command's merge key: consecutive edits of one field of one
// entity become one undo step. Several controls share a field.
enum class EditField : std::uint8_t {
  // The values are written out, so a name put in between does not shift the others. Each must stay
  // distinct, or edits of two fields would share a merge key.
  Title = 0,
  Description = 1,
  Level = 2,
  Position = 3,
  Color = 4,
  Background = 5,
  Text = 6,
  FontSize = 7,
  FontWeight = 8,
  HorizontalAlignment = 9,
  VerticalAlignment = 10,
  // A label's x, y, width and height all commit under this one value.
  Bounds = 11,
  ShapeType = 12,
  BorderRadius = 13,
  Stroke = 14,
  StrokeWidth = 15,
  ExitFrom = 16,
  ExitDestination = 17,
  ExitPath = 18,
  ExitWeight = 19,
  ExitCommand = 20,
  ExitFlags = 21,
  ExitDrawStyle = 22,
  PropertyValue = 23,
};

}  // namespace korvel::ui::map_editor_window::inspector
