/*
 * Applies partial changes to map elements by overwriting the fields a patch holds. Rooms and exits
 * are changed in place from a const patch, which can be applied again, while labels and shapes
 * come back as changed copies and the element passed in stays as it was. Fields that an element
 * always holds go through one of two take overloads, copying or moving, picked by whether the
 * patch's field is passed as an rvalue.
 */
#include "cloud/map/map_patches.h"

#include <utility>

namespace korvel::map {
namespace {

template <class T>
void take(T& field, const std::optional<T>& patch_field) {
  if (patch_field) field = *patch_field;
}

// The patch's optional stays engaged but holds a moved-from value, so a patch used this way must
// not be applied again.
template <class T>
void take(T& field, std::optional<T>&& patch_field) {
  if (patch_field) field = std::move(*patch_field);
}

}  // namespace

void RoomUpdates::apply_to(RoomWithDetails& room) const {
  take(room.title, title);
  take(room.description, description);
  take(room.level, level);
  take(room.x, x);
  take(room.y, y);
  take(room.color, color);
  take(room.is_secret, is_secret);
  external_id.apply_to(room.external_id);
}

void ExitUpdates::apply_to(Exit& exit) const {
  take(exit.from_direction, from_direction);
  // Without clear_to each part is replaced on its own: an exit to area A, room 5, given just
  // to_room_number 7, then leads to area A, room 7.
  if (clear_to) {
    exit.to_area_id.reset();
    exit.to_room_number.reset();
    exit.to_direction.reset();
  } else {
    if (to_area_id) exit.to_area_id = *to_area_id;
    if (to_room_number) exit.to_room_number = *to_room_number;
    if (to_direction) exit.to_direction = *to_direction;
  }
  take(exit.path, path);
  take(exit.command, command);
  take(exit.color, color);
  take(exit.is_hidden, is_hidden);
  take(exit.is_closed, is_closed);
  take(exit.is_locked, is_locked);
  take(exit.weight, weight);
  take(exit.style, style);
  take(exit.is_secret, is_secret);
}

// The copying forms copy the patch first: each text is copied once either way.
Label LabelUpdates::apply(const Label& label) const& { return LabelUpdates(*this).apply(label); }

Label LabelUpdates::apply(const Label& label) && {
  Label out = label;
  take(out.level, level);
  take(out.x, x);
  take(out.y, y);
  take(out.width, width);
  take(out.height, height);
  take(out.horizontal_alignment, horizontal_alignment);
  take(out.vertical_alignment, vertical_alignment);
  // Members are lvalues even inside this && method, so without std::move the texts would be
  // copied.
  take(out.text, std::move(text));
  take(out.color, std::move(color));
  take(out.background_color, std::move(background_color));
  take(out.font_size, font_size);
  take(out.font_weight, font_weight);
  take(out.is_secret, is_secret);
  return out;
}

Shape ShapeUpdates::apply(const Shape& shape) const& { return ShapeUpdates(*this).apply(shape); }

Shape ShapeUpdates::apply(const Shape& shape) && {
  Shape out = shape;
  take(out.level, level);
  take(out.x, x);
  take(out.y, y);
  take(out.width, width);
  take(out.height, height);
  // The shape's own colour is an optional too, so take, which expects the bare type, could not
  // deduce T here.
  if (background_color) out.background_color = std::move(*background_color);
  if (stroke_color) out.stroke_color = std::move(*stroke_color);
  take(out.shape_type, shape_type);
  take(out.border_radius, border_radius);
  take(out.stroke_width, stroke_width);
  take(out.is_secret, is_secret);
  return out;
}

}  // namespace korvel::map
