// The inspector's messages in the map editor window: buffers, and the
// property, tag, exit, multi-selection and colour picker edits; field
// commits and secret marks are handed on.

#include "ui/windows/map_editor_window/inspector/update_parts.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "base/overloaded.h"
#include "cloud/map/color/css_color.h"
#include "cloud/map/room_tag.h"
#include "cloud/mapper/atlas_cache.h"
#include "ui/windows/map_editor_window/commands/edit_commands.h"

namespace korvel::ui::map_editor_window {

namespace {

namespace im = inspector::msg;
using inspector::EditField;
using namespace inspector_parts;

mapper::AtlasPtr atlas_of(const Model& m) { return m.mapper.get_current_atlas(); }

// Label and shape width and height: no smaller than a tenth.
float floored_size(float v) { return v < 0.1F ? 0.1F : v; }

Update label_bound(Model& m, const im::LabelBoundsChanged& b) {
  std::string* buffers[] = {&m.inspector.label.x, &m.inspector.label.y, &m.inspector.label.width,
                            &m.inspector.label.height};
  if (b.bound > 3) return Update::none();
  *buffers[b.bound] = b.text;
  const auto v = inspector::parse_number(b.text);
  if (!v) return Update::none();
  map::LabelUpdates u;
  switch (b.bound) {
    case 0: u.x = *v; break;
    case 1: u.y = *v; break;
    case 2: u.width = floored_size(*v); break;
    default: u.height = floored_size(*v); break;
  }
  return commit_label_field(m, EditField::Bounds, std::move(u));
}

Update shape_bound(Model& m, const im::ShapeBoundsChanged& b) {
  std::string* buffers[] = {&m.inspector.shape.x, &m.inspector.shape.y, &m.inspector.shape.width,
                            &m.inspector.shape.height};
  if (b.bound > 3) return Update::none();
  *buffers[b.bound] = b.text;
  const auto v = inspector::parse_number(b.text);
  if (!v) return Update::none();
  map::ShapeUpdates u;
  switch (b.bound) {
    case 0: u.x = *v; break;
    case 1: u.y = *v; break;
    case 2: u.width = floored_size(*v); break;
    default: u.height = floored_size(*v); break;
  }
  return commit_shape_field(m, EditField::Bounds, std::move(u));
}

// The exit row's buffer, when the index names a row.
inspector::ExitRow* exit_row(Model& m, std::size_t row) {
  return row < m.inspector.exits.size() ? &m.inspector.exits[row] : nullptr;
}

Update exit_edit(Model& m, std::size_t row, EditField field, const std::function<void(inspector::ExitRow&)>& buffer,
                 const std::function<void(map::ExitUpdates&)>& setter) {
  inspector::ExitRow* r = exit_row(m, row);
  if (r == nullptr) return Update::none();
  buffer(*r);
  return commit_exit_field(m, row, field, setter);
}

// A property row of that name is replaced, not repeated.
void put_row(std::vector<inspector::PropertyRow>& rows, std::string name, std::string value) {
  const auto same = std::ranges::find(rows, name, &inspector::PropertyRow::name);
  if (same != rows.end()) {
    same->value = std::move(value);
    return;
  }
  rows.push_back({std::move(name), std::move(value), false});
  std::ranges::stable_sort(rows, {}, &inspector::PropertyRow::name);
}

std::string trimmed(std::string_view t) {
  const auto first = t.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = t.find_last_not_of(" \t\r\n\f\v");
  return std::string(t.substr(first, last - first + 1));
}

Update add_tag(Model& m, const std::string& text) {
  const auto room = single_room(m);
  if (!room) return Update::none();
  const std::string tag = map::normalize_tag(text);
  Update out;
  if (auto command = commands::add_room_tag(*atlas_of(m), *room, text)) {
    out = push_command(m, std::move(command));
    if (std::ranges::find(m.inspector.tags, tag) == m.inspector.tags.end()) {
      m.inspector.tags.push_back(tag);
      std::ranges::stable_sort(m.inspector.tags);
    }
  }
  if (map::normalize_tag(m.inspector.new_tag) == tag) m.inspector.new_tag.clear();
  return out;
}

Update apply_multi_color(Model& m) {
  if (!m.editor.area || !inspector::is_color_or_empty(m.inspector.multi_color)) return Update::none();
  map::RoomUpdates u;
  u.color = m.inspector.multi_color;
  m.inspector.multi_color_mixed = false;
  return push_command(m, commands::bulk_edit_rooms(*atlas_of(m), *m.editor.area, m.editor.selection, u));
}

Update apply_multi_level(Model& m) {
  const auto level = inspector::parse_int32(m.inspector.multi_level);
  if (!m.editor.area || !level) return Update::none();
  map::RoomUpdates u;
  u.level = *level;
  m.inspector.multi_level_mixed = false;
  return push_command(m, commands::bulk_edit_rooms(*atlas_of(m), *m.editor.area, m.editor.selection, u));
}

theme::Color picker_start(std::string_view text) {
  if (const auto c = map::color::parse_css_color(text)) return theme::Color{c->r, c->g, c->b, c->a};
  return theme::Color::from_rgb24(0x808080);
}

Update on_picker(Model& m, const view_kit::ColorPickerMessage& message) {
  if (!m.inspector.picker) return Update::none();
  const auto color = m.inspector.color_picker.update(message);
  if (!color) return Update::none();
  std::string hex = view_kit::to_hex(*color);
  return std::visit(
      Overloaded{
          [&](const inspector::color_field::Room&) { return update_inspector(m, im::ColorChanged{{hex}}); },
          [&](const inspector::color_field::Multi&) {
            m.inspector.multi_color = hex;
            return apply_multi_color(m);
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


}  // namespace

Update update_inspector(Model& m, inspector::Message message) {
  inspector::State& s = m.inspector;
  return std::visit(
      Overloaded{
          [&](im::TitleChanged& t) {
            s.title = t.text;
            map::RoomUpdates u;
            u.title = std::move(t.text);
            return commit_room_field(m, EditField::Title, std::move(u));
          },
          [&](im::DescriptionAction& d) {
            if (!d.edited) return Update::none();
            s.description = *d.edited;
            map::RoomUpdates u;
            u.description = std::move(*d.edited);
            return commit_room_field(m, EditField::Description, std::move(u));
          },
          [&](im::LevelChanged& t) {
            s.level = t.text;
            const auto v = inspector::parse_int32(t.text);
            if (!v) return Update::none();
            map::RoomUpdates u;
            u.level = *v;
            return commit_room_field(m, EditField::Level, std::move(u));
          },
          [&](im::XChanged& t) {
            s.x = t.text;
            const auto v = inspector::parse_number(t.text);
            if (!v) return Update::none();
            map::RoomUpdates u;
            u.x = *v;
            return commit_room_field(m, EditField::Position, std::move(u));
          },
          [&](im::YChanged& t) {
            s.y = t.text;
            const auto v = inspector::parse_number(t.text);
            if (!v) return Update::none();
            map::RoomUpdates u;
            u.y = *v;
            return commit_room_field(m, EditField::Position, std::move(u));
          },
          [&](im::ColorChanged& t) {
            s.color = t.text;
            if (!inspector::is_color_or_empty(t.text)) return Update::none();
            map::RoomUpdates u;
            u.color = std::move(t.text);
            return commit_room_field(m, EditField::Color, std::move(u));
          },
          [&](im::PropertyValueChanged& p) {
            if (p.row >= s.properties.size()) return Update::none();
            s.properties[p.row].value = p.text;
            const auto room = single_room(m);
            if (!room) return Update::none();
            return push_command(m, commands::set_room_property(*atlas_of(m), *room, s.properties[p.row].name,
                                                               std::move(p.text)));
          },
          [&](im::PropertyDeleted& p) {
            if (p.row >= s.properties.size()) return Update::none();
            inspector::PropertyRow gone = std::move(s.properties[p.row]);
            s.properties.erase(s.properties.begin() + static_cast<std::ptrdiff_t>(p.row));
            const auto room = single_room(m);
            if (!room) return Update::none();
            return push_command(m, commands::delete_room_property(*atlas_of(m), *room, std::move(gone.name)));
          },
          [&](im::NewPropertyNameChanged& t) {
            s.new_property_name = std::move(t.text);
            return Update::none();
          },
          [&](im::NewPropertyValueChanged& t) {
            s.new_property_value = std::move(t.text);
            return Update::none();
          },
          [&](im::AddProperty&) {
            std::string name = trimmed(s.new_property_name);
            const auto room = single_room(m);
            if (name.empty() || !room) return Update::none();
            Update out = push_command(m, commands::set_room_property(*atlas_of(m), *room, name, s.new_property_value));
            put_row(s.properties, std::move(name), std::move(s.new_property_value));
            s.new_property_name.clear();
            s.new_property_value.clear();
            return out;
          },
          [&](im::NewTagChanged& t) {
            s.new_tag = std::move(t.text);
            return Update::none();
          },
          [&](im::AddTag& t) { return add_tag(m, t.text); },
          [&](im::RemoveTag& t) {
            const auto room = single_room(m);
            if (!room) return Update::none();
            auto command = commands::remove_room_tag(*atlas_of(m), *room, t.text);
            if (!command) return Update::none();
            Update out = push_command(m, std::move(command));
            std::erase(s.tags, map::normalize_tag(t.text));
            return out;
          },
          [&](im::MultiColorChanged& t) {
            s.multi_color = std::move(t.text);
            return Update::none();
          },
          [&](im::MultiLevelChanged& t) {
            s.multi_level = std::move(t.text);
            return Update::none();
          },
          [&](im::ApplyMultiColor&) { return apply_multi_color(m); },
          [&](im::ApplyMultiLevel&) { return apply_multi_level(m); },
          [&](im::AreaPropertyValueChanged& p) {
            if (p.row >= s.area_properties.size() || !m.editor.area) return Update::none();
            s.area_properties[p.row].value = p.text;
            return push_command(m, commands::set_area_property(*atlas_of(m), *m.editor.area,
                                                               s.area_properties[p.row].name, std::move(p.text)));
          },
          [&](im::AreaPropertyDeleted& p) {
            if (p.row >= s.area_properties.size()) return Update::none();
            inspector::PropertyRow gone = std::move(s.area_properties[p.row]);
            s.area_properties.erase(s.area_properties.begin() + static_cast<std::ptrdiff_t>(p.row));
            if (!m.editor.area) return Update::none();
            return push_command(m, commands::delete_area_property(*atlas_of(m), *m.editor.area, std::move(gone.name)));
          },
          [&](im::NewAreaPropertyNameChanged& t) {
            s.new_area_property_name = std::move(t.text);
            return Update::none();
          },
          [&](im::NewAreaPropertyValueChanged& t) {
            s.new_area_property_value = std::move(t.text);
            return Update::none();
          },
          [&](im::AddAreaProperty&) {
            std::string name = trimmed(s.new_area_property_name);
            if (name.empty() || !m.editor.area) return Update::none();
            Update out = push_command(
                m, commands::set_area_property(*atlas_of(m), *m.editor.area, name, s.new_area_property_value));
            put_row(s.area_properties, std::move(name), std::move(s.new_area_property_value));
            s.new_area_property_name.clear();
            s.new_area_property_value.clear();
            return out;
          },
          [&](im::ExitFromChanged& e) {
            return exit_edit(
                m, e.row, EditField::ExitFrom, [&](inspector::ExitRow& r) { r.from_direction = e.direction; },
                [&](map::ExitUpdates& u) { u.from_direction = e.direction; });
          },
          [&](im::ExitToAreaChanged& e) {
            return exit_edit(
                m, e.row, EditField::ExitDestination, [&](inspector::ExitRow& r) { r.to_area = e.choice.id; },
                [&](map::ExitUpdates& u) { u.to_area_id = e.choice.id; });
          },
          [&](im::ExitToRoomChanged& e) {
            inspector::ExitRow* r = exit_row(m, e.row);
            if (r == nullptr) return Update::none();
            r->to_room = e.text;
            const std::string t = trimmed(e.text);
            if (t.empty()) {
              // An exit into an unshared map keeps its destination.
              if (!r->to_unknown) {
                r->to_area.reset();
                r->to_direction.reset();
              }
              return commit_exit_field(m, e.row, EditField::ExitDestination, [](map::ExitUpdates& u) {
                u.to_room_number.reset();
                u.to_area_id.reset();
                u.to_direction.reset();
              });
            }
            const auto n = inspector::parse_int32(t);
            if (!n) return Update::none();
            return commit_exit_field(m, e.row, EditField::ExitDestination,
                                     [&](map::ExitUpdates& u) { u.to_room_number = *n; });
          },
          [&](im::ExitToDirectionChanged& e) {
            return exit_edit(
                m, e.row, EditField::ExitDestination, [&](inspector::ExitRow& r) { r.to_direction = e.direction; },
                [&](map::ExitUpdates& u) { u.to_direction = e.direction; });
          },
          [&](im::ExitPathChanged& e) {
            // The empty text is the exit without a path.
            return exit_edit(
                m, e.row, EditField::ExitPath, [&](inspector::ExitRow& r) { r.path = e.text; },
                [&](map::ExitUpdates& u) { u.path = e.text; });
          },
          [&](im::ExitCommandChanged& e) {
            return exit_edit(
                m, e.row, EditField::ExitCommand, [&](inspector::ExitRow& r) { r.command = e.text; },
                [&](map::ExitUpdates& u) { u.command = e.text; });
          },
          [&](im::ExitWeightChanged& e) {
            inspector::ExitRow* r = exit_row(m, e.row);
            if (r == nullptr) return Update::none();
            r->weight = e.text;
            // A negative weight would let path searches run in circles.
            const auto w = inspector::parse_non_negative(e.text);
            if (!w) return Update::none();
            return commit_exit_field(m, e.row, EditField::ExitWeight, [&](map::ExitUpdates& u) { u.weight = *w; });
          },
          [&](im::ExitColorChanged& e) {
            inspector::ExitRow* r = exit_row(m, e.row);
            if (r == nullptr) return Update::none();
            r->color = e.text;
            if (!inspector::is_color_or_empty(e.text)) return Update::none();
            // The empty text is the exit without a colour.
            return commit_exit_field(m, e.row, EditField::Color, [&](map::ExitUpdates& u) { u.color = e.text; });
          },
          [&](im::ExitHiddenToggled& e) {
            return exit_edit(
                m, e.row, EditField::ExitFlags, [&](inspector::ExitRow& r) { r.hidden = e.flag; },
                [&](map::ExitUpdates& u) { u.is_hidden = e.flag; });
          },
          [&](im::ExitClosedToggled& e) {
            return exit_edit(
                m, e.row, EditField::ExitFlags, [&](inspector::ExitRow& r) { r.closed = e.flag; },
                [&](map::ExitUpdates& u) { u.is_closed = e.flag; });
          },
          [&](im::ExitLockedToggled& e) {
            return exit_edit(
                m, e.row, EditField::ExitFlags, [&](inspector::ExitRow& r) { r.locked = e.flag; },
                [&](map::ExitUpdates& u) { u.is_locked = e.flag; });
          },
          [&](im::ExitStyleChanged& e) {
            return exit_edit(
                m, e.row, EditField::ExitDrawStyle, [&](inspector::ExitRow& r) { r.style = e.style; },
                [&](map::ExitUpdates& u) { u.style = e.style; });
          },
          [&](im::ExitDeleted& e) {
            if (e.row >= s.exits.size() || s.exits[e.row].to_unknown) return Update::none();
            const commands::Uuid id = s.exits[e.row].id;
            s.exits.erase(s.exits.begin() + static_cast<std::ptrdiff_t>(e.row));
            const auto room = single_room(m);
            if (!room) return Update::none();
            return push_command(m, commands::delete_exit(*atlas_of(m), *room, id));
          },
          [&](im::AddExit&) {
            const auto room = single_room(m);
            if (!room) return Update::none();
            return push_command(m, commands::add_default_exit(room->area_id, room->room_number));
          },
          [&](im::LabelTextChanged& t) {
            s.label.text = t.text;
            map::LabelUpdates u;
            u.text = std::move(t.text);
            return commit_label_field(m, EditField::Text, std::move(u));
          },
          [&](im::LabelColorChanged& t) {
            s.label.color = t.text;
            if (!inspector::is_color(t.text)) return Update::none();
            map::LabelUpdates u;
            u.color = std::move(t.text);
            return commit_label_field(m, EditField::Color, std::move(u));
          },
          [&](im::LabelBackgroundChanged& t) {
            s.label.background = t.text;
            if (!inspector::is_color_or_empty(t.text)) return Update::none();
            map::LabelUpdates u;
            u.background_color = std::move(t.text);
            return commit_label_field(m, EditField::Background, std::move(u));
          },
          [&](im::LabelFontSizeChanged& t) {
            s.label.font_size = t.text;
            const auto v = inspector::parse_positive_int(t.text);
            if (!v) return Update::none();
            map::LabelUpdates u;
            u.font_size = *v;
            return commit_label_field(m, EditField::FontSize, std::move(u));
          },
          [&](im::LabelFontWeightChanged& t) {
            s.label.font_weight = t.text;
            const auto v = inspector::parse_positive_int(t.text);
            if (!v) return Update::none();
            map::LabelUpdates u;
            u.font_weight = *v;
            return commit_label_field(m, EditField::FontWeight, std::move(u));
          },
          [&](im::LabelHorizontalAlignmentChanged& a) {
            s.label.horizontal_alignment = a.alignment;
            map::LabelUpdates u;
            u.horizontal_alignment = a.alignment;
            return commit_label_field(m, EditField::HorizontalAlignment, std::move(u));
          },
          [&](im::LabelVerticalAlignmentChanged& a) {
            s.label.vertical_alignment = a.alignment;
            map::LabelUpdates u;
            u.vertical_alignment = a.alignment;
            return commit_label_field(m, EditField::VerticalAlignment, std::move(u));
          },
          [&](im::LabelBoundsChanged& b) { return label_bound(m, b); },
          [&](im::ShapeTypeChanged& t) {
            s.shape.shape_type = t.type;
            map::ShapeUpdates u;
            u.shape_type = t.type;
            return commit_shape_field(m, EditField::ShapeType, std::move(u));
          },
          [&](im::ShapeFillChanged& t) {
            s.shape.fill = t.text;
            if (!inspector::is_color_or_empty(t.text)) return Update::none();
            map::ShapeUpdates u;
            u.background_color = std::move(t.text);
            return commit_shape_field(m, EditField::Background, std::move(u));
          },
          [&](im::ShapeStrokeChanged& t) {
            s.shape.stroke = t.text;
            if (!inspector::is_color_or_empty(t.text)) return Update::none();
            map::ShapeUpdates u;
            u.stroke_color = std::move(t.text);
            return commit_shape_field(m, EditField::Stroke, std::move(u));
          },
          [&](im::ShapeStrokeWidthChanged& t) {
            s.shape.stroke_width = t.text;
            const auto v = inspector::parse_non_negative(t.text);
            if (!v) return Update::none();
            map::ShapeUpdates u;
            u.stroke_width = *v;
            return commit_shape_field(m, EditField::StrokeWidth, std::move(u));
          },
          [&](im::ShapeBorderRadiusChanged& t) {
            s.shape.border_radius = t.text;
            const auto v = inspector::parse_non_negative(t.text);
            if (!v) return Update::none();
            map::ShapeUpdates u;
            u.border_radius = *v;
            return commit_shape_field(m, EditField::BorderRadius, std::move(u));
          },
          [&](im::ShapeBoundsChanged& b) { return shape_bound(m, b); },
          [&](im::TogglePicker& t) {
            if (s.picker == t.field) {
              s.picker.reset();
            } else {
              s.color_picker = view_kit::ColorPicker::from_color(picker_start(s.color_buffer(t.field)));
              s.picker = t.field;
            }
            return Update::none();
          },
          [&](im::Picker& p) { return on_picker(m, p.message); },
          [&](im::RoomSecretToggled& t) {
            const auto room = single_room(m);
            if (!room) return Update::none();
            s.secret = t.flag;
            inspector::SecretMarksRequest r;
            r.rooms = {room->room_number};
            r.secret = t.flag;
            return send_secret_marks(m, room->area_id, std::move(r), false);
          },
          [&](im::ExitSecretToggled& t) {
            const auto room = single_room(m);
            if (!room || t.row >= s.exits.size()) return Update::none();
            s.exits[t.row].secret = t.flag;
            inspector::SecretMarksRequest r;
            r.exits = {s.exits[t.row].id};
            r.secret = t.flag;
            return send_secret_marks(m, room->area_id, std::move(r), false);
          },
          [&](im::LabelSecretToggled& t) {
            const auto label = selected_label_id(m);
            if (!label) return Update::none();
            s.secret = t.flag;
            inspector::SecretMarksRequest r;
            r.labels = {label->second};
            r.secret = t.flag;
            return send_secret_marks(m, label->first, std::move(r), false);
          },
          [&](im::ShapeSecretToggled& t) {
            const auto shape = selected_shape_id(m);
            if (!shape) return Update::none();
            s.secret = t.flag;
            inspector::SecretMarksRequest r;
            r.shapes = {shape->second};
            r.secret = t.flag;
            return send_secret_marks(m, shape->first, std::move(r), false);
          },
          [&](im::RoomPropertySecretToggled& t) {
            const auto room = single_room(m);
            if (!room || t.row >= s.properties.size()) return Update::none();
            s.properties[t.row].secret = t.flag;
            inspector::SecretMarksRequest r;
            r.room_properties = {{room->room_number, s.properties[t.row].name}};
            r.secret = t.flag;
            return send_secret_marks(m, room->area_id, std::move(r), false);
          },
          [&](im::AreaPropertySecretToggled& t) {
            if (!m.editor.area || t.row >= s.area_properties.size()) return Update::none();
            s.area_properties[t.row].secret = t.flag;
            inspector::SecretMarksRequest r;
            r.area_properties = {s.area_properties[t.row].name};
            r.secret = t.flag;
            return send_secret_marks(m, *m.editor.area, std::move(r), false);
          },
          [&](im::MarkSelectionSecret& t) { return mark_selection(m, t.flag); },
          [&](im::SecretMarksSent& sent) { return marks_result(m, sent); },
      },
      message);
}

}  // namespace korvel::ui::map_editor_window
