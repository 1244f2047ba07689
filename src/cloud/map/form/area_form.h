/*
 * Each form pairs a table of field names with a reader that stores one value by its index and a
 * writer that emits the whole record. The index is the field's position in kFields, so the table
 * and read_field must change together. AreaForm uses AreaAccessForm for its nested access record,
 * in both directions. Values and output come in as template parameters, which lets the same code
 * serve more than one format.
 */
#pragma once

// The JSON and script forms of Area and AreaAccess.

#include <array>
#include <string_view>

#include "cloud/map/area.h"
#include "cloud/map/form/record_reader.h"
#include "cloud/map/form/record_writer.h"

namespace korvel::map::form {

struct AreaAccessForm {
  using Record = AreaAccess;
  static constexpr std::string_view kStruct = "struct AreaAccess";
  // The count is spelled out in the text, so it has to follow the size of kFields by hand; the
  // same holds for AreaForm.
  static constexpr std::string_view kLength = "struct AreaAccess with 6 elements";
  static constexpr std::array<FieldInfo, 6> kFields{{
      {"is_owner", Presence::Required},
      {"can_edit", Presence::Required},
      {"can_reshare", Presence::Required},
      {"can_copy", Presence::Required},
      {"can_admin", Presence::Defaulted},
      {"include_secrets", Presence::Required},
  }};

  template <class V>
  static Status read_field(AreaAccess& a, std::size_t index, V&& v) {
    // The pointers stand in the order of kFields, so index 4 is can_admin. Swapping two of them
    // would still compile and would exchange two permissions. The index is not checked and must be
    // below 6.
    bool* flags[] = {&a.is_owner, &a.can_edit, &a.can_reshare, &a.can_copy, &a.can_admin, &a.include_secrets};
    return store(*flags[index], read_bool(v));
  }

  template <class Sink>
  static void write(Sink& out, const AreaAccess& a) {
    // All six flags are written, false ones included, so can_admin appears although its key is
    // Defaulted for reading.
    out.begin_object();
    out.key("is_owner");
    out.boolean(a.is_owner);
    out.key("can_edit");
    out.boolean(a.can_edit);
    out.key("can_reshare");
    out.boolean(a.can_reshare);
    out.key("can_copy");
    out.boolean(a.can_copy);
    out.key("can_admin");
    out.boolean(a.can_admin);
    out.key("include_secrets");
    out.boolean(a.include_secrets);
    out.end_object();
  }
};

struct AreaForm {
  using Record = Area;
  static constexpr std::string_view kStruct = "struct Area";
  static constexpr std::string_view kLength = "struct Area with 13 elements";
  static constexpr std::array<FieldInfo, 13> kFields{{
      {"id", Presence::Required},
      {"user_id", Presence::Optional},
      {"atlas_id", Presence::Optional},
      {"atlas_name", Presence::Optional},
      {"name", Presence::Required},
      {"created_at", Presence::Required},
      {"rev", Presence::Required},
      {"access", Presence::Optional},
      {"owner_nickname", Presence::Optional},
      {"copied_from_area_id", Presence::Optional},
      {"copied_from_rev", Presence::Optional},
      {"copied_at", Presence::Optional},
      {"family_token", Presence::Optional},
  }};

  // Required fields go through store with a value already read; optional ones hand store_optional
  // the raw value and the function to read it with. A failure comes back as the Status.
  template <class V>
  static Status read_field(Area& a, std::size_t index, V&& v) {
    switch (index) {
      case 0: return store(a.id, read_area_id(v));
      case 1: return store_optional(a.user_id, v, as_area_uuid);
      case 2: return store_optional(a.atlas_id, v, as_atlas_id);
      case 3: return store_optional(a.atlas_name, v, as_string);
      case 4: return store(a.name, read_string(v));
      case 5: return store(a.created_at, read_time(v));
      case 6: return store(a.rev, read_i64(v));
      // The nested object is read by the other form's own table and read_field.
      case 7: return store_optional(a.access, v, as_record<AreaAccessForm>);
      case 8: return store_optional(a.owner_nickname, v, as_string);
      case 9: return store_optional(a.copied_from_area_id, v, as_area_id);
      case 10: return store_optional(a.copied_from_rev, v, as_i64);
      case 11: return store_optional(a.copied_at, v, as_time);
      case 12: return store_optional(a.family_token, v, as_string);
    }
    // Reached only for an index beyond 12; nothing is stored and a default Status is returned.
    return {};
  }

  // The area's keys into an object already open: a document goes on with
  // its own keys after them. `user_id` and `atlas_id` are written as null
  // when none, the other optional keys left out.
  template <class Sink>
  static void write_members(Sink& out, const Area& a) {
    // Six keys are written for every area: id, user_id, atlas_id, name, created_at and rev. With
    // all the optional ones set there are 13, in the order of kFields.
    out.key("id");
    write_area_id(out, a.id);
    out.key("user_id");
    write_or_null(out, a.user_id, write_uuid<Sink>);
    out.key("atlas_id");
    write_or_null(out, a.atlas_id, write_atlas_id<Sink>);
    // Tested apart from atlas_id, so an area can be written with an atlas id and no atlas name.
    if (a.atlas_name) {
      out.key("atlas_name");
      out.string(*a.atlas_name);
    }
    out.key("name");
    out.string(a.name);
    out.key("created_at");
    write_time(out, a.created_at);
    out.key("rev");
    out.integer(a.rev);
    if (a.access) {
      out.key("access");
      AreaAccessForm::write(out, *a.access);
    }
    if (a.owner_nickname) {
      out.key("owner_nickname");
      out.string(*a.owner_nickname);
    }
    // The three copied_ keys are tested one by one, so an area holding only some of them is
    // written with just those.
    if (a.copied_from_area_id) {
      out.key("copied_from_area_id");
      write_area_id(out, *a.copied_from_area_id);
    }
    if (a.copied_from_rev) {
      out.key("copied_from_rev");
      out.integer(*a.copied_from_rev);
    }
    if (a.copied_at) {
      out.key("copied_at");
      write_time(out, *a.copied_at);
    }
    if (a.family_token) {
      out.key("family_token");
      out.string(*a.family_token);
    }
  }

  template <class Sink>
  static void write(Sink& out, const Area& a) {
    // Opens and closes the object that write_members leaves to its caller. Calling write inside an
    // object already open would nest a second one.
    out.begin_object();
    write_members(out, a);
    out.end_object();
  }
};

}  // namespace korvel::map::form
