/*
 * Reads an exit from text, parsed JSON or a script value, and writes it to any sink. The generic
 * record readers find a key's place in kFields and hand that index to read_field, so a table row,
 * its case number and its slot in a positional array are one and the same number and must be
 * changed together. The writer names its keys itself, in the table's order.
 */
#pragma once

// The JSON and script forms of Exit.

#include <array>
#include <string_view>

#include "cloud/map/exit.h"
#include "cloud/map/form/record_reader.h"
#include "cloud/map/form/record_writer.h"

namespace korvel::map::form {

struct ExitForm {
  using Record = Exit;
  static constexpr std::string_view kStruct = "struct Exit";
  // The count is spelled out and must follow kFields: an array of 17 fails with "invalid length
  // 17, expected struct Exit with 16 elements".
  static constexpr std::string_view kLength = "struct Exit with 16 elements";
  // The shortest positional array accepted has 13 elements, ending at `color`; the three fields
  // after it may be left off.
  static constexpr std::array<FieldInfo, 16> kFields{{
      {"id", Presence::Required},
      {"from_direction", Presence::Required},
      {"to_area_id", Presence::Optional},
      {"to_room_number", Presence::Optional},
      {"to_direction", Presence::Optional},
      {"path", Presence::Required},
      {"is_hidden", Presence::Required},
      {"is_closed", Presence::Required},
      {"is_locked", Presence::Required},
      {"weight", Presence::Required},
      {"command", Presence::Required},
      {"style", Presence::Defaulted},
      {"color", Presence::Required},
      {"to_unknown", Presence::Defaulted},
      {"to_area_token", Presence::OptionalTrailing},
      {"is_secret", Presence::Defaulted},
  }};

  template <class V>
  static Status read_field(Exit& e, std::size_t index, V&& v) {
    switch (index) {
      case 0: return store(e.id, read_uuid(v));
      case 1: return store(e.from_direction, read_variant<ExitDirection>(v));
      case 2: return store_optional(e.to_area_id, v, as_area_id);
      case 3: return store_optional(e.to_room_number, v, as_i32);
      case 4: return store_optional(e.to_direction, v, as_variant<ExitDirection>);
      case 5: return store(e.path, read_string(v));
      case 6: return store(e.is_hidden, read_bool(v));
      case 7: return store(e.is_closed, read_bool(v));
      case 8: return store(e.is_locked, read_bool(v));
      case 9: return store(e.weight, read_f32(v));
      case 10: return store(e.command, read_string(v));
      // Not called when the key is missing, so the style then keeps the default of a
      // value-initialised Exit.
      case 11: return store(e.style, read_variant<ExitStyle>(v));
      case 12: return store(e.color, read_string(v));
      case 13: return store(e.to_unknown, read_bool(v));
      case 14: return store_optional(e.to_area_token, v, as_string);
      case 15: return store(e.is_secret, read_bool(v));
    }
    // Not reached from the record readers, which pass only indexes below 16.
    return {};
  }

  // Every key, none as null, but for `to_area_token`, left out when none.
  template <class Sink>
  static void write(Sink& out, const Exit& e) {
    out.begin_object();
    out.key("id");
    write_uuid(out, e.id);
    out.key("from_direction");
    write_variant(out, e.from_direction);
    out.key("to_area_id");
    write_or_null(out, e.to_area_id, write_area_id<Sink>);
    out.key("to_room_number");
    write_or_null(out, e.to_room_number, write_integer<Sink>);
    out.key("to_direction");
    write_or_null(out, e.to_direction, write_variant<Sink, ExitDirection>);
    out.key("path");
    out.string(e.path);
    out.key("is_hidden");
    out.boolean(e.is_hidden);
    out.key("is_closed");
    out.boolean(e.is_closed);
    out.key("is_locked");
    out.boolean(e.is_locked);
    out.key("weight");
    // ScriptSink widens this to double, so a weight of 0.1 arrives as about 0.10000000149.
    out.float32(e.weight);
    out.key("command");
    out.string(e.command);
    out.key("style");
    write_variant(out, e.style);
    out.key("color");
    out.string(e.color);
    out.key("to_unknown");
    out.boolean(e.to_unknown);
    // A read takes the missing key as none, so leaving it out loses nothing.
    if (e.to_area_token) {
      out.key("to_area_token");
      out.string(*e.to_area_token);
    }
    out.key("is_secret");
    out.boolean(e.is_secret);
    out.end_object();
  }
};

}  // namespace korvel::map::form
