/*
 * Three plain value types carry a creation request, with no checks or conversions of their own. An
 * empty optional means that the caller left the choice open, which differs from an explicit false,
 * zero or empty text.
 */
#pragma once

// What a new exit, label or shape is made from. The storage chooses the new
// element's id, and what it stores for an absent optional value.

#include <cstdint>
#include <optional>
#include <string>

#include "cloud/map/exit.h"
#include "cloud/map/label.h"
#include "cloud/map/map_ids.h"
#include "cloud/map/shape.h"

namespace korvel::map {

struct ExitArgs {
  ExitDirection from_direction = ExitDirection::North;
  std::optional<AreaId> to_area_id;
  // Has meaning only together with to_area_id: an Exit without an area has no recorded
  // destination.
  std::optional<RoomNumber> to_room_number;
  std::optional<ExitDirection> to_direction;
  std::optional<std::string> path;
  bool is_hidden = false;
  bool is_closed = false;
  bool is_locked = false;
  float weight = 1.0F;
  std::optional<std::string> command;
  std::optional<ExitStyle> style;
  // Three states: absent leaves the choice to the storage, while false asks for an element that is
  // not secret.
  std::optional<bool> is_secret;

  friend bool operator==(const ExitArgs&, const ExitArgs&) = default;
};

struct LabelArgs {
  std::int32_t level = 0;
  float x = 0.0F;
  float y = 0.0F;
  float width = 0.0F;
  float height = 0.0F;
  HorizontalAlignment horizontal_alignment = HorizontalAlignment::Left;
  VerticalAlignment vertical_alignment = VerticalAlignment::Top;
  std::string text;
  std::string color;
  // May be absent here, although LabelForm requires the stored label's background colour.
  std::optional<std::string> background_color;
  std::int32_t font_size = 0;
  std::int32_t font_weight = 0;
  std::optional<bool> is_secret;

  friend bool operator==(const LabelArgs&, const LabelArgs&) = default;
};

struct ShapeArgs {
  std::int32_t level = 0;
  float x = 0.0F;
  float y = 0.0F;
  float width = 0.0F;
  float height = 0.0F;
  std::optional<std::string> background_color;
  std::optional<std::string> stroke_color;
  ShapeType shape_type = ShapeType::Rectangle;
  float border_radius = 0.0F;
  // Absent is not the same as 0, which is a width the caller chose.
  std::optional<float> stroke_width;
  std::optional<bool> is_secret;

  // Floats are compared exactly, so a NaN makes even a copy unequal.
  friend bool operator==(const ShapeArgs&, const ShapeArgs&) = default;
};

}  // namespace korvel::map
