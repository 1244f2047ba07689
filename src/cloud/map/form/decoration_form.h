/*
 * Label and Shape each get a field table, a reader that takes one value by its index in that
 * table, and a writer that emits every key in table order. The two records share their first six
 * fields, but from index 6 on the same number means different fields. They also differ in colours:
 * a label's are plain texts, while a shape's may be none and are then written as null.
 */
#pragma once

// The JSON and script forms of Label and Shape.

#include <array>
#include <string_view>

#include "cloud/map/form/record_reader.h"
#include "cloud/map/form/record_writer.h"
#include "cloud/map/label.h"
#include "cloud/map/shape.h"

namespace korvel::map::form {

struct LabelForm {
  using Record = Label;
  static constexpr std::string_view kStruct = "struct Label";
  // The number in the text repeats the size of kFields and must be changed with it.
  static constexpr std::string_view kLength = "struct Label with 14 elements";
  // Only is_secret is Defaulted. background_color is Required here, unlike in ShapeForm, because
  // Label holds it as a plain string with no separate state for none.
  static constexpr std::array<FieldInfo, 14> kFields{{
      {"id", Presence::Required},
      {"level", Presence::Required},
      {"x", Presence::Required},
      {"y", Presence::Required},
      {"width", Presence::Required},
      {"height", Presence::Required},
      {"horizontal_alignment", Presence::Required},
      {"vertical_alignment", Presence::Required},
      {"text", Presence::Required},
      {"color", Presence::Required},
      {"background_color", Presence::Required},
      {"font_size", Presence::Required},
      {"font_weight", Presence::Required},
      {"is_secret", Presence::Defaulted},
  }};

  // The case numbers are positions in kFields: 6 is horizontal_alignment because six rows stand
  // before it. Inserting a row in the middle shifts each later case.
  template <class V>
  static Status read_field(Label& l, std::size_t index, V&& v) {
    switch (index) {
      case 0: return store(l.id, read_uuid(v));
      case 1: return store(l.level, read_i32(v));
      case 2: return store(l.x, read_f32(v));
      case 3: return store(l.y, read_f32(v));
      case 4: return store(l.width, read_f32(v));
      case 5: return store(l.height, read_f32(v));
      // The enum type is named because read_variant takes it as its template argument;
      // write_variant is the counterpart in write.
      case 6: return store(l.horizontal_alignment, read_variant<HorizontalAlignment>(v));
      case 7: return store(l.vertical_alignment, read_variant<VerticalAlignment>(v));
      case 8: return store(l.text, read_string(v));
      case 9: return store(l.color, read_string(v));
      case 10: return store(l.background_color, read_string(v));
      case 11: return store(l.font_size, read_i32(v));
      case 12: return store(l.font_weight, read_i32(v));
      case 13: return store(l.is_secret, read_bool(v));
    }
    // An index of 14 or more leaves the label untouched and returns a default Status.
    return {};
  }

  // Writes all 14 keys whatever their values, so an empty text or colour still appears, as an
  // empty string.
  template <class Sink>
  static void write(Sink& out, const Label& l) {
    out.begin_object();
    out.key("id");
    write_uuid(out, l.id);
    out.key("level");
    out.integer(l.level);
    out.key("x");
    // Coordinates and sizes go out through float32, matching read_f32 on the way in, while level
    // and the font numbers use integer and read_i32.
    out.float32(l.x);
    out.key("y");
    out.float32(l.y);
    out.key("width");
    out.float32(l.width);
    out.key("height");
    out.float32(l.height);
    out.key("horizontal_alignment");
    write_variant(out, l.horizontal_alignment);
    out.key("vertical_alignment");
    write_variant(out, l.vertical_alignment);
    out.key("text");
    out.string(l.text);
    out.key("color");
    out.string(l.color);
    out.key("background_color");
    out.string(l.background_color);
    out.key("font_size");
    out.integer(l.font_size);
    out.key("font_weight");
    out.integer(l.font_weight);
    out.key("is_secret");
    out.boolean(l.is_secret);
    out.end_object();
  }
};

struct ShapeForm {
  using Record = Shape;
  static constexpr std::string_view kStruct = "struct Shape";
  static constexpr std::string_view kLength = "struct Shape with 12 elements";
  // The two colours are the only Optional fields. stroke_width is Required although ShapeArgs may
  // leave it out, since a stored shape has a definite width.
  static constexpr std::array<FieldInfo, 12> kFields{{
      {"id", Presence::Required},
      {"level", Presence::Required},
      {"x", Presence::Required},
      {"y", Presence::Required},
      {"width", Presence::Required},
      {"height", Presence::Required},
      {"background_color", Presence::Optional},
      {"stroke_color", Presence::Optional},
      {"shape_type", Presence::Required},
      {"border_radius", Presence::Required},
      {"stroke_width", Presence::Required},
      {"is_secret", Presence::Defaulted},
  }};

  // Cases 0 to 5 match LabelForm's; after them the numbering is this table's own, so a case cannot
  // be copied from one form to the other by number.
  template <class V>
  static Status read_field(Shape& s, std::size_t index, V&& v) {
    switch (index) {
      case 0: return store(s.id, read_uuid(v));
      case 1: return store(s.level, read_i32(v));
      case 2: return store(s.x, read_f32(v));
      case 3: return store(s.y, read_f32(v));
      case 4: return store(s.width, read_f32(v));
      case 5: return store(s.height, read_f32(v));
      // store_optional receives the unread value and as_string, so the optional member can be left
      // without a text.
      case 6: return store_optional(s.background_color, v, as_string);
      case 7: return store_optional(s.stroke_color, v, as_string);
      case 8: return store(s.shape_type, read_variant<ShapeType>(v));
      case 9: return store(s.border_radius, read_f32(v));
      case 10: return store(s.stroke_width, read_f32(v));
      case 11: return store(s.is_secret, read_bool(v));
    }
    return {};
  }

  template <class Sink>
  static void write(Sink& out, const Shape& s) {
    out.begin_object();
    out.key("id");
    write_uuid(out, s.id);
    out.key("level");
    out.integer(s.level);
    out.key("x");
    out.float32(s.x);
    out.key("y");
    out.float32(s.y);
    out.key("width");
    out.float32(s.width);
    out.key("height");
    out.float32(s.height);
    out.key("background_color");
    // No colour is written as null, with the key kept, which keeps it apart from an empty text.
    // The object has 12 keys in either case.
    write_or_null(out, s.background_color, write_text<Sink>);
    out.key("stroke_color");
    write_or_null(out, s.stroke_color, write_text<Sink>);
    out.key("shape_type");
    write_variant(out, s.shape_type);
    out.key("border_radius");
    out.float32(s.border_radius);
    out.key("stroke_width");
    out.float32(s.stroke_width);
    out.key("is_secret");
    out.boolean(s.is_secret);
    out.end_object();
  }
};

}  // namespace korvel::map::form
