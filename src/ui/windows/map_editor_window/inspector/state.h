#pragma once

// The inspector's edit buffers: what its inputs show, exactly as typed,
// until the next refill from the map. One per map editor window; the views
// read it and never change it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "cloud/map/exit.h"
#include "cloud/map/label.h"
#include "cloud/map/map_ids.h"
#include "cloud/map/shape.h"
#include "ui/view_kit/color_picker_state.h"

namespace korvel::mapper {
class Mapper;
}
namespace korvel::map_widget::map_editor {
class MapEditor;
}

namespace korvel::ui::map_editor_window::inspector {

using map::AreaId;
using map::RoomNumber;
using Uuid = boost::uuids::uuid;

struct PropertyRow {
  std::string name;
  std::string value;
  bool secret = false;
  friend bool operator==(const PropertyRow&, const PropertyRow&) = default;
};

struct ExitRow {
  Uuid id{};
  map::ExitDirection from_direction = map::ExitDirection::North;
  std::optional<AreaId> to_area;
  std::string to_room;
  std::optional<map::ExitDirection> to_direction;
  // Leads into a map that was not shared with the viewer.
  bool to_unknown = false;
  std::string path;
  std::string command;
  std::string weight;
  std::string color;
  map::ExitStyle style = map::ExitStyle::Normal;
  bool hidden = false;
  bool closed = false;
  bool locked = false;
  bool secret = false;
  friend bool operator==(const ExitRow&, const ExitRow&) = default;
};

struct LabelBuffers {
  std::string text, color, background, font_size, font_weight, x, y, width, height;
  map::HorizontalAlignment horizontal_alignment = map::HorizontalAlignment::Center;
  map::VerticalAlignment vertical_alignment = map::VerticalAlignment::Center;
  friend bool operator==(const LabelBuffers&, const LabelBuffers&) = default;
};

struct ShapeBuffers {
  std::string fill, stroke, stroke_width, border_radius, x, y, width, height;
  map::ShapeType shape_type = map::ShapeType::Rectangle;
  friend bool operator==(const ShapeBuffers&, const ShapeBuffers&) = default;
};

struct AreaChoice {
  std::string name;
  AreaId id;
  friend bool operator==(const AreaChoice&, const AreaChoice&) = default;
};

// Which colour input a swatch or the picker belongs to.
namespace color_field {
struct Room {
  friend bool operator==(const Room&, const Room&) = default;
};
struct Multi {
  friend bool operator==(const Multi&, const Multi&) = default;
};
struct LabelText {
  friend bool operator==(const LabelText&, const LabelText&) = default;
};
struct LabelBackground {
  friend bool operator==(const LabelBackground&, const LabelBackground&) = default;
};
struct ShapeFill {
  friend bool operator==(const ShapeFill&, const ShapeFill&) = default;
};
struct ShapeStroke {
  friend bool operator==(const ShapeStroke&, const ShapeStroke&) = default;
};
struct Exit {
  std::size_t row = 0;
  friend bool operator==(const Exit&, const Exit&) = default;
};
}  // namespace color_field
using ColorField = std::variant<color_field::Room, color_field::Multi, color_field::LabelText,
                                color_field::LabelBackground, color_field::ShapeFill, color_field::ShapeStroke,
                                color_field::Exit>;

struct State {
  std::optional<ColorField> picker;
  view_kit::ColorPicker color_picker;
  std::string title;
  std::string level;
  std::string x;
  std::string y;
  std::string color;
  std::vector<PropertyRow> properties;
  std::string new_property_name;
  std::string new_property_value;
  std::vector<std::string> tags;
  std::vector<std::string> area_tags;
  std::string new_tag;
  std::vector<ExitRow> exits;
  LabelBuffers label;
  ShapeBuffers shape;
  std::string multi_color;
  std::string multi_level;
  std::vector<PropertyRow> area_properties;
  std::string new_area_property_name;
  std::string new_area_property_value;
  std::optional<std::string> secret_error;
  std::optional<std::string> secret_notice;
  std::string description;
  bool multi_color_mixed = false;
  bool multi_level_mixed = false;
  bool secret = false;

  // Throws the buffers away and fills them from the mapper's snapshot for
  // the canvas's area and selection; the secrecy texts stay.
  void resync(const mapper::Mapper& mapper, const map_widget::map_editor::MapEditor& canvas);
  // The same for a refill the user did not ask for (storage changed the
  // area under the inspector): a text buffer the user changed since the
  // last fill keeps what was typed, when the new fill is of the same room,
  // label, shape or area; the rest show the map's values.
  // With `since_confirmed` (storage refused an edit), what was typed is
  // told from the last fill storage had confirmed, so a refused edit's text
  // stays in its field.
  void resync_keeping_typed(const mapper::Mapper& mapper, const map_widget::map_editor::MapEditor& canvas,
                            bool since_confirmed = false);
  // After an edit of the inspector's own reached the snapshot: what it saved
  // no longer counts as typed, so a later change from elsewhere shows.
  void rebase(const mapper::Mapper& mapper, const map_widget::map_editor::MapEditor& canvas);
  // Storage holds every edit made so far: the fill as rebased is confirmed.
  void confirm() { confirmed_ = filled_; }

  // The text behind a colour field; empty for an exit row that is gone.
  [[nodiscard]] const std::string& color_buffer(const ColorField& field) const;
  [[nodiscard]] std::string* mutable_color_buffer(const ColorField& field);

 private:
  // What the last fill was of, and its buffers as it left them.
  std::string filled_for_;
  std::shared_ptr<const State> filled_;
  std::shared_ptr<const State> confirmed_;
};

// The text rules every field check and commit share. Numbers are finite
// 32-bit floats written in decimal (the words inf and nan are refused, and
// so is a value past the float range).
[[nodiscard]] std::optional<std::int32_t> parse_int32(std::string_view text);
[[nodiscard]] std::optional<float> parse_number(std::string_view text);
[[nodiscard]] bool is_color_or_empty(std::string_view text);
[[nodiscard]] bool is_color(std::string_view text);
[[nodiscard]] std::optional<std::int32_t> parse_positive_int(std::string_view text);
[[nodiscard]] std::optional<float> parse_non_negative(std::string_view text);

// The shortest decimal that reads back as the same float, never in
// exponent form ("3", "2.5", "0.1").
[[nodiscard]] std::string float_text(float value);

}  // namespace korvel::ui::map_editor_window::inspector
