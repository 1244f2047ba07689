#pragma once

// A box of text drawn on one level of an area's map.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/uuid/uuid.hpp>

#include "cloud/map/variants.h"

namespace korvel::map {

enum class HorizontalAlignment : std::uint8_t { Left, Center, Right };
enum class VerticalAlignment : std::uint8_t { Top, Center, Bottom };

template <>
struct Variants<HorizontalAlignment> {
  static constexpr std::array<std::string_view, 3> names{"Left", "Center", "Right"};
};

template <>
struct Variants<VerticalAlignment> {
  static constexpr std::array<std::string_view, 3> names{"Top", "Center", "Bottom"};
};

struct Label {
  boost::uuids::uuid id{};
  std::int32_t level = 0;
  // The box's corner with the smallest coordinates, in room coordinates.
  float x = 0.0F;
  float y = 0.0F;
  float width = 0.0F;
  float height = 0.0F;
  HorizontalAlignment horizontal_alignment = HorizontalAlignment::Left;
  VerticalAlignment vertical_alignment = VerticalAlignment::Top;
  std::string text;
  // CSS colour texts of the letters and of the background (empty for none).
  std::string color;
  std::string background_color;
  std::int32_t font_size = 0;
  // On the 100 to 900 scale of CSS (400 regular, 700 bold); not limited.
  std::int32_t font_weight = 0;
  bool is_secret = false;

  friend bool operator==(const Label&, const Label&) = default;
};

}  // namespace korvel::map
