// The inspector's messages in the map editor window: each goes to its
// handler, in the file of its field group (handlers.h); the colour
// picker's are here.

#include "ui/windows/map_editor_window/inspector/handlers.h"

#include <utility>
#include <variant>

#include "base/every_alternative.h"
#include "base/overloaded.h"
#include "cloud/map/color/css_color.h"

namespace korvel::ui::map_editor_window {

// Hands each inspector message to the handle() overload for its type and runs the colour picker. A
// picked colour takes the same path as typed text: it becomes hex text and goes back through
// update_inspector as the message of the field concerned. The model's inspector.picker names the
// field the picker is open under and is empty while it is closed.
static_assert(kEveryAlternative<inspector_parts::HasHandler, inspector::Message>,
              "every inspector message needs a handle()");

namespace inspector_parts {

namespace {

// Text that does not parse as a CSS colour, such as one half typed, starts the picker at mid grey.
theme::Color picker_start(std::string_view text) {
  if (const auto c = map::color::parse_css_color(text)) return theme::Color{c->r, c->g, c->b, c->a};
  return theme::Color::from_rgb24(0x808080);
}

}  // namespace

Update handle(Model& m, im::TogglePicker& t) {
  inspector::State& s = m.inspector;
  // The same field again closes the picker; another field moves it there and starts it from that
  // field's own text.
  if (s.picker == t.field) {
    s.picker.reset();
  } else {
    s.color_picker = view_kit::ColorPicker::from_color(picker_start(s.color_buffer(t.field)));
    s.picker = t.field;
  }
  return Update::none();
}

// A colour picked is typed into the field the picker is open under.
Update handle(Model& m, im::Picker& p) {
  // The visit below dereferences the picker field, so a message that comes after the picker closed
  // must stop here.
  if (!m.inspector.picker) return Update::none();
  const auto color = m.inspector.color_picker.update(p.message);
  if (!color) return Update::none();
  std::string hex = view_kit::to_hex(*color);
  return std::visit(
      Overloaded{
          [&](const inspector::color_field::Room&) { return update_inspector(m, im::ColorChanged{{hex}}); },
          [&](const inspector::color_field::Multi&) {
            // ApplyMultiColor carries no text, so the colour has to be in the buffer before it is
            // sent.
            m.inspector.multi_color = hex;
            return update_inspector(m, im::ApplyMultiColor{});
          },
          [&](const inspector::color_field::LabelText&) { return update_inspector(m, im::LabelColorChanged{{hex}}); },
          [&](const inspector::color_field::LabelBackground&) {
            return update_inspector(m, im::LabelBackgroundChanged{{hex}});
          },
          [&](const inspector::color_field::ShapeFill&) { return update_inspector(m, im::ShapeFillChanged{{hex}}); },
          [&](const inspector::color_field::ShapeStroke&) {
            return update_inspector(m, im::ShapeStrokeChanged{{hex}});
          },
          [&](const inspector::color_field::Exit& e) {
            return update_inspector(m, im::ExitColorChanged{{e.row, hex}});
          },
      },
      *m.inspector.picker);
}

}  // namespace inspector_parts

Update update_inspector(Model& m, inspector::Message message) {
  return std::visit([&](auto& msg) { return inspector_parts::handle(m, msg); }, message);
}

}  // namespace korvel::ui::map_editor_window
