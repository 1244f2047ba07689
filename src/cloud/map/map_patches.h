#pragma once

// Partial changes of rooms, exits, labels and shapes. A field that is absent
// leaves the element's value; a present one replaces it as it is (a present
// empty text stores the empty text). The element changed travels beside the
// patch, which names no id of its own.

#include <cstdint>
#include <optional>
#include <string>

#include "cloud/map/exit.h"
#include "cloud/map/external_id.h"
#include "cloud/map/label.h"
#include "cloud/map/room.h"
#include "cloud/map/shape.h"

namespace korvel::map {

struct RoomUpdates {
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::int32_t> level;
  std::optional<float> x;
  std::optional<float> y;
  std::optional<std::string> color;
  std::optional<bool> is_secret;
  ExternalIdChange external_id = ExternalIdChange::keep();

  // The room's number, exits, tags and properties never change.
  void apply_to(RoomWithDetails& room) const;

  friend bool operator==(const RoomUpdates&, const RoomUpdates&) = default;
};

struct ExitUpdates {
  std::optional<ExitDirection> from_direction;
  std::optional<AreaId> to_area_id;
  std::optional<RoomNumber> to_room_number;
  std::optional<ExitDirection> to_direction;
  std::optional<std::string> path;
  std::optional<bool> is_hidden;
  std::optional<bool> is_closed;
  std::optional<bool> is_locked;
  std::optional<float> weight;
  std::optional<std::string> command;
  std::optional<ExitStyle> style;
  std::optional<std::string> color;
  std::optional<bool> is_secret;
  // Removes the destination (area, room and arrival direction), and the
  // patch's own destination fields are then ignored: the only way to make
  // them absent.
  bool clear_to = false;

  // Leaves to_unknown and to_area_token alone: how they follow a new
  // destination is the business of whoever applies the patch.
  void apply_to(Exit& exit) const;

  friend bool operator==(const ExitUpdates&, const ExitUpdates&) = default;
};

struct LabelUpdates {
  std::optional<std::int32_t> level;
  std::optional<float> x;
  std::optional<float> y;
  std::optional<float> width;
  std::optional<float> height;
  std::optional<HorizontalAlignment> horizontal_alignment;
  std::optional<VerticalAlignment> vertical_alignment;
  std::optional<std::string> text;
  std::optional<std::string> color;
  std::optional<std::string> background_color;
  std::optional<std::int32_t> font_size;
  std::optional<std::int32_t> font_weight;
  std::optional<bool> is_secret;

  // A new label: the label's id, the patch's present fields, the label's
  // other fields. The rvalue form moves the patch's texts.
  Label apply(const Label& label) const&;
  Label apply(const Label& label) &&;

  friend bool operator==(const LabelUpdates&, const LabelUpdates&) = default;
};

struct ShapeUpdates {
  std::optional<std::int32_t> level;
  std::optional<float> x;
  std::optional<float> y;
  std::optional<float> width;
  std::optional<float> height;
  // A present colour makes the shape's colour present; no patch makes it
  // absent again (the empty text draws as none).
  std::optional<std::string> background_color;
  std::optional<std::string> stroke_color;
  std::optional<ShapeType> shape_type;
  std::optional<float> border_radius;
  std::optional<float> stroke_width;
  std::optional<bool> is_secret;

  Shape apply(const Shape& shape) const&;
  Shape apply(const Shape& shape) &&;

  friend bool operator==(const ShapeUpdates&, const ShapeUpdates&) = default;
};

}  // namespace korvel::map
