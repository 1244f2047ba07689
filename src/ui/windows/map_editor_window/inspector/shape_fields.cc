// The selected shape's fields in the inspector, one row each.

#include "ui/windows/map_editor_window/inspector/field_rows.h"
#include "ui/windows/map_editor_window/inspector/handlers.h"

#include <iterator>

namespace korvel::ui::map_editor_window::inspector_parts {

namespace {

using inspector::ShapeBuffers;
using map::ShapeUpdates;

// Each Field joins four things: the edit's identity, the buffer that shows it, the check that
// turns the buffer into a value, and the member of the update that receives it. The handlers below
// only pick a Field and pass the new value to edit.
constexpr Field kType{EditField::ShapeType, &ShapeBuffers::shape_type, as::choice<map::ShapeType>,
                      &ShapeUpdates::shape_type};
constexpr Field kFill{EditField::Background, &ShapeBuffers::fill, as::color_or_empty, &ShapeUpdates::background_color};
constexpr Field kStroke{EditField::Stroke, &ShapeBuffers::stroke, as::color_or_empty, &ShapeUpdates::stroke_color};
// Width and radius share the non-negative check, so a typed "-1" is not a value for either.
constexpr Field kStrokeWidth{EditField::StrokeWidth, &ShapeBuffers::stroke_width, as::non_negative,
                             &ShapeUpdates::stroke_width};
constexpr Field kBorderRadius{EditField::BorderRadius, &ShapeBuffers::border_radius, as::non_negative,
                              &ShapeUpdates::border_radius};
// In the order of the bound's index.
constexpr Field<ShapeBuffers, std::string, ShapeUpdates, float> kBounds[] = {
    {EditField::Bounds, &ShapeBuffers::x, as::number, &ShapeUpdates::x},
    {EditField::Bounds, &ShapeBuffers::y, as::number, &ShapeUpdates::y},
    {EditField::Bounds, &ShapeBuffers::width, as::size, &ShapeUpdates::width},
    {EditField::Bounds, &ShapeBuffers::height, as::size, &ShapeUpdates::height},
};

}  // namespace

// The type arrives as a ready choice, not as text, so there is nothing to move.
Update handle(Model& m, im::ShapeTypeChanged& t) { return edit(m, kType, t.type); }
Update handle(Model& m, im::ShapeFillChanged& t) { return edit(m, kFill, std::move(t.text)); }
Update handle(Model& m, im::ShapeStrokeChanged& t) { return edit(m, kStroke, std::move(t.text)); }
Update handle(Model& m, im::ShapeStrokeWidthChanged& t) { return edit(m, kStrokeWidth, std::move(t.text)); }
Update handle(Model& m, im::ShapeBorderRadiusChanged& t) { return edit(m, kBorderRadius, std::move(t.text)); }
// All four bounds come through one message. The index picks the row: 0 is x and 2 is width, while
// 4 or more matches no row and is ignored.
Update handle(Model& m, im::ShapeBoundsChanged& b) {
  if (b.bound >= std::size(kBounds)) return Update::none();
  return edit(m, kBounds[b.bound], std::move(b.text));
}

}  // namespace korvel::ui::map_editor_window::inspector_parts
