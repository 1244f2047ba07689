// The selected label's fields in the inspector, one row each.

#include "ui/windows/map_editor_window/inspector/field_rows.h"
#include "ui/windows/map_editor_window/inspector/handlers.h"

#include <iterator>

namespace korvel::ui::map_editor_window::inspector_parts {

namespace {

using inspector::LabelBuffers;
using map::LabelUpdates;

// The template arguments are deduced from the four initialisers, so the reader's result must match
// the type the update holds. This reader refuses nothing: an emptied text is committed as an empty
// string.
constexpr Field kText{EditField::Text, &LabelBuffers::text, as::text, &LabelUpdates::text};
// A label's text always has a colour; its background may have none.
constexpr Field kColor{EditField::Color, &LabelBuffers::color, as::color, &LabelUpdates::color};
// Clearing the background is an edit like the others: color_or_empty returns an engaged optional
// holding an empty string, and only a missing value makes edit() stop without a commit.
constexpr Field kBackground{EditField::Background, &LabelBuffers::background, as::color_or_empty,
                            &LabelUpdates::background_color};
// The buffer keeps the typed string while the update gets an integer, so text that positive_int
// refuses stays visible without reaching the label.
constexpr Field kFontSize{EditField::FontSize, &LabelBuffers::font_size, as::positive_int, &LabelUpdates::font_size};
constexpr Field kFontWeight{EditField::FontWeight, &LabelBuffers::font_weight, as::positive_int,
                            &LabelUpdates::font_weight};
// The buffer holds the enum itself rather than text, and choice never refuses, so a pick is
// committed as it comes.
constexpr Field kHorizontal{EditField::HorizontalAlignment, &LabelBuffers::horizontal_alignment,
                            as::choice<map::HorizontalAlignment>, &LabelUpdates::horizontal_alignment};
constexpr Field kVertical{EditField::VerticalAlignment, &LabelBuffers::vertical_alignment,
                          as::choice<map::VerticalAlignment>, &LabelUpdates::vertical_alignment};
// In the order of the bound's index.
constexpr Field<LabelBuffers, std::string, LabelUpdates, float> kBounds[] = {
    {EditField::Bounds, &LabelBuffers::x, as::number, &LabelUpdates::x},
    {EditField::Bounds, &LabelBuffers::y, as::number, &LabelUpdates::y},
    {EditField::Bounds, &LabelBuffers::width, as::size, &LabelUpdates::width},
    {EditField::Bounds, &LabelBuffers::height, as::size, &LabelUpdates::height},
};

}  // namespace

Update handle(Model& m, im::LabelTextChanged& t) { return edit(m, kText, std::move(t.text)); }
Update handle(Model& m, im::LabelColorChanged& t) { return edit(m, kColor, std::move(t.text)); }
Update handle(Model& m, im::LabelBackgroundChanged& t) { return edit(m, kBackground, std::move(t.text)); }
Update handle(Model& m, im::LabelFontSizeChanged& t) { return edit(m, kFontSize, std::move(t.text)); }
Update handle(Model& m, im::LabelFontWeightChanged& t) { return edit(m, kFontWeight, std::move(t.text)); }
Update handle(Model& m, im::LabelHorizontalAlignmentChanged& a) { return edit(m, kHorizontal, a.alignment); }
Update handle(Model& m, im::LabelVerticalAlignmentChanged& a) { return edit(m, kVertical, a.alignment); }
// The four bounds share the merge field Bounds, so edits of x and then of width count as one
// field. A width typed as 0.05 stays so in the buffer but is committed as 0.1.
Update handle(Model& m, im::LabelBoundsChanged& b) {
  // Index 3 is the height; 4 names no bound and changes neither the buffer nor the map.
  if (b.bound >= std::size(kBounds)) return Update::none();
  return edit(m, kBounds[b.bound], std::move(b.text));
}

}  // namespace korvel::ui::map_editor_window::inspector_parts
