/*
 * Reads an atlas field by field, by index into kFields, and writes it back under the same four
 * keys in the same order.
 */
#pragma once

// The JSON and script forms of Atlas, as the local map store keeps one.

#include <array>
#include <string_view>

#include "cloud/map/atlas.h"
#include "cloud/map/form/record_reader.h"
#include "cloud/map/form/record_writer.h"

namespace korvel::map::form {

struct AtlasForm {
  using Record = Atlas;
  static constexpr std::string_view kStruct = "struct Atlas";
  static constexpr std::string_view kLength = "struct Atlas with 4 elements";
  // A row's position is its case number in read_field, so a new field needs a row, a case, a line
  // in write and a new count in kLength.
  static constexpr std::array<FieldInfo, 4> kFields{{
      {"id", Presence::Required},
      {"user_id", Presence::Optional},
      {"name", Presence::Required},
      {"created_at", Presence::Required},
  }};

  template <class V>
  static Status read_field(Atlas& a, std::size_t index, V&& v) {
    switch (index) {
      case 0: return store(a.id, read_atlas_id(v));
      case 1: return store_optional(a.user_id, v, as_area_uuid);
      case 2: return store(a.name, read_string(v));
      case 3: return store(a.created_at, read_time(v));
    }
    return {};
  }

  template <class Sink>
  static void write(Sink& out, const Atlas& a) {
    out.begin_object();
    out.key("id");
    write_atlas_id(out, a.id);
    out.key("user_id");
    // The key is written even without a user, as null, so a written atlas has four keys in either
    // case.
    write_or_null(out, a.user_id, write_uuid<Sink>);
    out.key("name");
    out.string(a.name);
    out.key("created_at");
    write_time(out, a.created_at);
    out.end_object();
  }
};

}  // namespace korvel::map::form
