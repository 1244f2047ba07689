#pragma once

// A filled and outlined rectangle, square-cornered or rounded, drawn on one
// level of an area's map.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/uuid/uuid.hpp>

#include "cloud/map/variants.h"

namespace korvel::map {

enum class ShapeType : std::uint8_t { Rectangle, RoundedRectangle };

template <>
struct Variants<ShapeType> {
  static constexpr std::array<std::string_view, 2> names{"Rectangle", "RoundedRectangle"};
};

struct Shape {
  boost::uuids::uuid id{};
  std::int32_t level = 0;
  float x = 0.0F;
  float y = 0.0F;
  float width = 0.0F;
  float height = 0.0F;
  // CSS colour texts; absent for no fill and no outline.
  std::optional<std::string> background_color;
  std::optional<std::string> stroke_color;
  ShapeType shape_type = ShapeType::Rectangle;
  float border_radius = 0.0F;
  float stroke_width = 0.0F;
  bool is_secret = false;

  friend bool operator==(const Shape&, const Shape&) = default;
};

}  // namespace korvel::map
