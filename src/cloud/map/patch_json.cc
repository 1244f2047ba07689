/*
 * Builds the compact JSON text of label and shape patches, and single members for exit bodies that
 * callers assemble. The two whole-body functions open an object, write its members in a fixed
 * order, close it and hand the writer to finish, which is where a writing error is looked at. The
 * small value helpers are the callables that member_or_null takes.
 */
#include "cloud/map/patch_json.h"

#include <fmt/format.h>

#include "cloud/map/form/record_writer.h"

namespace korvel::map {
namespace {

using form::write_or_null;
using json::PrettyWriter;

void write_f32(PrettyWriter& out, float value) { out.float32(value); }
void write_i32(PrettyWriter& out, std::int32_t value) { out.integer(value); }
void write_text(PrettyWriter& out, const std::string& text) { out.string(text); }

// Callers name the instance, as in write_name<ShapeType>, because the bare template name could not
// be deduced as the Write argument.
template <class E>
void write_name(PrettyWriter& out, E value) {
  out.string(variant_name(value));
}

// Writes the key whether or not there is a value; a field that must vanish when absent needs its
// own test at the call.
template <class T, class Write>
void member_or_null(PrettyWriter& out, std::string_view key, const std::optional<T>& value, Write write) {
  out.key(key);
  write_or_null(out, value, write);
}

// Consumes the writer, so nothing can be written after it. The value helpers return nothing, so a
// refused float such as NaN comes to light only here, as "Cannot write a label patch: " and the
// writer's message.
Result<std::string> finish(PrettyWriter&& out, std::string_view what) {
  auto text = std::move(out).finish();
  if (!text) return make_error(fmt::format("Cannot write {}: {}", what, text.error().message()));
  return text;
}

}  // namespace

// With only level 2 set, the body starts with "level" as 2, then has null for each member from "x"
// to "font_weight", and no "is_secret".
Result<std::string> write_label_updates(const LabelUpdates& p) {
  PrettyWriter out(PrettyWriter::Layout::Compact);
  out.begin_object();
  member_or_null(out, "level", p.level, write_i32);
  member_or_null(out, "x", p.x, write_f32);
  member_or_null(out, "y", p.y, write_f32);
  member_or_null(out, "width", p.width, write_f32);
  member_or_null(out, "height", p.height, write_f32);
  member_or_null(out, "horizontal_alignment", p.horizontal_alignment, write_name<HorizontalAlignment>);
  member_or_null(out, "vertical_alignment", p.vertical_alignment, write_name<VerticalAlignment>);
  member_or_null(out, "text", p.text, write_text);
  member_or_null(out, "color", p.color, write_text);
  member_or_null(out, "background_color", p.background_color, write_text);
  member_or_null(out, "font_size", p.font_size, write_i32);
  member_or_null(out, "font_weight", p.font_weight, write_i32);
  // Tests for presence, not for true: a patch that turns secrecy off still writes false.
  if (p.is_secret) {
    out.key("is_secret");
    out.boolean(*p.is_secret);
  }
  out.end_object();
  return finish(std::move(out), "a label patch");
}

Result<std::string> write_shape_updates(const ShapeUpdates& p) {
  PrettyWriter out(PrettyWriter::Layout::Compact);
  out.begin_object();
  member_or_null(out, "level", p.level, write_i32);
  member_or_null(out, "x", p.x, write_f32);
  member_or_null(out, "y", p.y, write_f32);
  member_or_null(out, "width", p.width, write_f32);
  member_or_null(out, "height", p.height, write_f32);
  member_or_null(out, "background_color", p.background_color, write_text);
  member_or_null(out, "stroke_color", p.stroke_color, write_text);
  member_or_null(out, "shape_type", p.shape_type, write_name<ShapeType>);
  // A present radius of 0 is written as well; an absent one drops the member.
  if (p.border_radius) {
    out.key("radius");
    out.float32(*p.border_radius);
  }
  member_or_null(out, "stroke_width", p.stroke_width, write_f32);
  if (p.is_secret) {
    out.key("is_secret");
    out.boolean(*p.is_secret);
  }
  out.end_object();
  return finish(std::move(out), "a shape patch");
}

// Adds one member to an object the caller has begun and must end.
void write_to_area_id_member(PrettyWriter& out, const std::optional<AreaId>& area) {
  member_or_null(out, "to_area_id", area, form::write_area_id<PrettyWriter>);
}

void write_to_room_number_member(PrettyWriter& out, const std::optional<RoomNumber>& room) {
  member_or_null(out, "to_room_number", room, write_i32);
}

void write_style_member(PrettyWriter& out, const std::optional<ExitStyle>& style) {
  member_or_null(out, "style", style, write_name<ExitStyle>);
}

}  // namespace korvel::map
