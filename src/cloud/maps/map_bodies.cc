/*
 * Turns the map back-end's argument and patch structs into compact JSON text. Each function opens
 * one Body, writes the members in wire order straight into its output and ends with finish(),
 * which closes the object and hands back either the text or an error naming the record. Creation
 * bodies write plain values as they are; patch bodies must also tell a field that is set from one
 * that is left alone.
 */
#include "cloud/maps/map_bodies.h"

#include <fmt/format.h>

#include "base/json/pretty_writer.h"
#include "cloud/map/patch_json.h"
#include "cloud/map/uuid_text.h"
#include "cloud/map/variants.h"

namespace korvel::cloud::maps {

namespace {

using json::PrettyWriter;

// Members written as the records' tables list them.
class Body {
 public:
  Body() { out_.begin_object(); }

  // Lends the open writer to the map layer's member writers, so what they write lands between this
  // object's other members.
  PrettyWriter& raw() { return out_; }
  void text(std::string_view key, std::string_view value) {
    out_.key(key);
    out_.string(value);
  }
  void boolean(std::string_view key, bool value) {
    out_.key(key);
    out_.boolean(value);
  }
  void integer(std::string_view key, std::int64_t value) {
    out_.key(key);
    out_.integer(value);
  }
  void number(std::string_view key, float value) {
    out_.key(key);
    out_.float32(value);
  }
  template <class E>
  void name(std::string_view key, E value) {
    // The wire text of an enumerator comes from variant_name alone, so a name changed there
    // changes these requests too.
    text(key, map::variant_name(value));
  }
  void uuid(std::string_view key, const boost::uuids::uuid& id) { text(key, map::uuid_text(id)); }
  void null(std::string_view key) {
    out_.key(key);
    out_.null();
  }

  // Null when absent.
  void text_or_null(std::string_view key, const std::optional<std::string>& value) {
    value ? text(key, *value) : null(key);
  }
  void boolean_or_null(std::string_view key, const std::optional<bool>& value) {
    // Tests whether the optional is set, not the flag inside it: an optional holding false writes
    // false, and only an empty one writes null.
    value ? boolean(key, *value) : null(key);
  }
  void integer_or_null(std::string_view key, const std::optional<std::int32_t>& value) {
    value ? integer(key, *value) : null(key);
  }
  void number_or_null(std::string_view key, const std::optional<float>& value) {
    value ? number(key, *value) : null(key);
  }
  template <class E>
  void name_or_null(std::string_view key, const std::optional<E>& value) {
    value ? name(key, *value) : null(key);
  }
  // Left out when absent.
  void boolean_if_set(std::string_view key, const std::optional<bool>& value) {
    if (value) boolean(key, *value);
  }

  // Ends the body once, as its last step: it moves the writer out, hence the rvalue qualifier and
  // the std::move at each call. The member functions above return nothing, so a value that could
  // not be written is reported here, as in "Cannot write a label: …".
  Result<std::string> finish(std::string_view what) && {
    out_.end_object();
    auto text = std::move(out_).finish();
    if (!text) return make_error(fmt::format("Cannot write {}: {}", what, text.error().message()));
    return text;
  }

 private:
  PrettyWriter out_{PrettyWriter::Layout::Compact};
};

}  // namespace

Result<std::string> create_area_body(const backends::CreateAreaRequest& request) {
  Body body;
  body.text("name", request.name);
  request.atlas_id ? body.uuid("atlas_id", request.atlas_id->value) : body.null("atlas_id");
  return std::move(body).finish("an area");
}

Result<std::string> area_updates_body(const backends::AreaUpdates& updates) {
  Body body;
  if (updates.name) body.text("name", *updates.name);
  // An optional within an optional, with three outcomes: outer empty leaves the key out, outer set
  // with inner empty writes null, both set writes the id. An update with no name that takes the
  // area out of its atlas is {"atlas_id":null}; one with nothing set is {}.
  if (updates.atlas_id) *updates.atlas_id ? body.uuid("atlas_id", (*updates.atlas_id)->value) : body.null("atlas_id");
  return std::move(body).finish("an area change");
}

Result<std::string> name_body(const std::string& name) {
  Body body;
  body.text("name", name);
  return std::move(body).finish("a name");
}

Result<std::string> value_body(const std::string& value) {
  Body body;
  body.text("value", value);
  return std::move(body).finish("a property value");
}

// A patch that sets only level to 3 and keeps the external id is
// {"title":null,"description":null,"level":3,"x":null,"y":null,"color":null}.
Result<std::string> room_updates_body(const map::RoomUpdates& p) {
  Body body;
  body.text_or_null("title", p.title);
  body.text_or_null("description", p.description);
  body.integer_or_null("level", p.level);
  body.number_or_null("x", p.x);
  body.number_or_null("y", p.y);
  body.text_or_null("color", p.color);
  body.boolean_if_set("is_secret", p.is_secret);
  // Null means "clear" for this member, not "unchanged" as for those above, so an id that is kept
  // has to be left out altogether.
  if (p.external_id.clears()) {
    body.null("external_id");
  } else if (!p.external_id.keeps()) {
    body.text("external_id", p.external_id.text());
  }
  return std::move(body).finish("a room patch");
}

Result<std::string> exit_updates_body(const map::ExitUpdates& p) {
  Body body;
  body.name_or_null("from_direction", p.from_direction);
  map::write_to_area_id_member(body.raw(), p.to_area_id);
  map::write_to_room_number_member(body.raw(), p.to_room_number);
  body.name_or_null("to_direction", p.to_direction);
  body.text_or_null("path", p.path);
  body.boolean_or_null("is_hidden", p.is_hidden);
  body.boolean_or_null("is_closed", p.is_closed);
  body.boolean_or_null("is_locked", p.is_locked);
  body.number_or_null("weight", p.weight);
  body.text_or_null("command", p.command);
  // An absent style is left out, not written as null like the colour after it.
  if (p.style) body.name("style", *p.style);
  body.text_or_null("color", p.color);
  body.boolean_if_set("is_secret", p.is_secret);
  // Written only as true; a false flag leaves the key out.
  if (p.clear_to) body.boolean("clear_to", true);
  return std::move(body).finish("an exit patch");
}

// A new exit's flags and weight are plain values and go out in every request, where the exit patch
// may write null for them.
Result<std::string> exit_args_body(const map::ExitArgs& a) {
  Body body;
  body.name("from_direction", a.from_direction);
  map::write_to_area_id_member(body.raw(), a.to_area_id);
  map::write_to_room_number_member(body.raw(), a.to_room_number);
  body.name_or_null("to_direction", a.to_direction);
  body.text_or_null("path", a.path);
  body.boolean("is_hidden", a.is_hidden);
  body.boolean("is_closed", a.is_closed);
  body.boolean("is_locked", a.is_locked);
  body.number("weight", a.weight);
  body.text_or_null("command", a.command);
  if (a.style) body.name("style", *a.style);
  body.boolean_if_set("is_secret", a.is_secret);
  return std::move(body).finish("an exit");
}

// Only the background colour can be null here and only is_secret can be missing; the other members
// are written from plain values.
Result<std::string> label_args_body(const map::LabelArgs& a) {
  Body body;
  body.integer("level", a.level);
  body.number("x", a.x);
  body.number("y", a.y);
  body.number("width", a.width);
  body.number("height", a.height);
  body.name("horizontal_alignment", a.horizontal_alignment);
  body.name("vertical_alignment", a.vertical_alignment);
  body.text("text", a.text);
  body.text("color", a.color);
  body.text_or_null("background_color", a.background_color);
  body.integer("font_size", a.font_size);
  body.integer("font_weight", a.font_weight);
  body.boolean_if_set("is_secret", a.is_secret);
  return std::move(body).finish("a label");
}

// An absent background, stroke colour or stroke width goes out as null. One coordinate or size
// that is NaN or infinite fails the whole shape, not just its own member.
Result<std::string> shape_args_body(const map::ShapeArgs& a) {
  Body body;
  body.integer("level", a.level);
  body.number("x", a.x);
  body.number("y", a.y);
  body.number("width", a.width);
  body.number("height", a.height);
  body.text_or_null("background_color", a.background_color);
  body.text_or_null("stroke_color", a.stroke_color);
  body.name("shape_type", a.shape_type);
  body.number("border_radius", a.border_radius);
  body.number_or_null("stroke_width", a.stroke_width);
  body.boolean_if_set("is_secret", a.is_secret);
  return std::move(body).finish("a shape");
}

}  // namespace korvel::cloud::maps
