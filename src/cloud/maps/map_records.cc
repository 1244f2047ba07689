/*
 * Reads the parsed "data" value of an answer into typed records. The general read_data hands over
 * to the map records' own JSON reader, while its specialisations cover the lists and the viewer's
 * id. Lists go through read_list, which takes a reader for one element; rows that only the service
 * sends are read through the field tables here.
 */
#include "cloud/maps/map_records.h"

#include <array>

#include <fmt/format.h>

#include "base/json/json_strict.h"
#include "cloud/map/map_json.h"
#include "cloud/wire/wire_record.h"

namespace korvel::cloud::maps {

namespace {

using wire::read_value;

// The closing flag of an entry tells whether the field is required: the last three may be missing
// from a row. The id has its own reader because its target is the uuid inside the typed id.
constexpr std::array<wire::Field<map::AtlasListItem>, 7> kAtlasRow{{
    {"id", [](const Json& v, map::AtlasListItem& r) { return read_value(v, r.id.value); }, true},
    KORVEL_WIRE_FIELD(map::AtlasListItem, name, true),
    KORVEL_WIRE_FIELD(map::AtlasListItem, created_at, true),
    KORVEL_WIRE_FIELD(map::AtlasListItem, area_count, true),
    KORVEL_WIRE_FIELD(map::AtlasListItem, is_owner, false),
    KORVEL_WIRE_FIELD(map::AtlasListItem, can_admin, false),
    KORVEL_WIRE_FIELD(map::AtlasListItem, owner_nickname, false),
}};

constexpr std::array<wire::Field<map::SyncRow>, 3> kSyncRow{{
    {"area_id", [](const Json& v, map::SyncRow& r) { return read_value(v, r.area_id.value); }, true},
    KORVEL_WIRE_FIELD(map::SyncRow, rev, true),
    KORVEL_WIRE_FIELD(map::SyncRow, access_fingerprint, true),
}};

struct Me {
  boost::uuids::uuid id{};
};
constexpr std::array<wire::Field<Me>, 1> kMe{{KORVEL_WIRE_FIELD(Me, id, true)}};

// A row without "is_owner" is the viewer's own.
Status read_value(const Json& v, map::AtlasListItem& out) {
  // Set before the read, so that it stands when the optional field is missing; set afterwards it
  // would overwrite a false the service sent.
  out.is_owner = true;
  return wire::read_record(v, out, "AtlasListItem", kAtlasRow);
}
Status read_value(const Json& v, map::SyncRow& out) { return wire::read_record(v, out, "SyncRow", kSyncRow); }

// An empty array gives an empty list. The first failing element's error is returned as it is, and
// the items read before it are dropped.
template <class T, class Read>
Result<std::vector<T>> read_list(const Json& data, Read read) {
  if (!data.is_array()) {
    return make_error(fmt::format("invalid type: {}, expected a sequence", json_unexpected(data)));
  }
  std::vector<T> items;
  items.reserve(data.size());
  for (const Json& element : data) {
    auto item = read(element);
    if (!item) return std::unexpected(item.error());
    items.push_back(std::move(*item));
  }
  return items;
}

// Adapts the readers that fill an out parameter to the Result form read_list expects.
template <class T>
Result<T> read_row(const Json& v) {
  T row{};
  if (auto st = read_value(v, row); !st) return std::unexpected(st.error());
  return row;
}

}  // namespace

template <class R>
Result<R> read_data(const Json& data) {
  return map::read_json_value<R>(data);
}

template <>
Result<std::vector<map::Area>> read_data(const Json& data) {
  return read_list<map::Area>(data, map::read_json_value<map::Area>);
}

template <>
Result<std::vector<map::AtlasListItem>> read_data(const Json& data) {
  return read_list<map::AtlasListItem>(data, read_row<map::AtlasListItem>);
}

template <>
Result<std::vector<map::SyncRow>> read_data(const Json& data) {
  return read_list<map::SyncRow>(data, read_row<map::SyncRow>);
}

template <>
Result<boost::uuids::uuid> read_data(const Json& data) {
  Me me;
  if (auto st = wire::read_record(data, me, "Me", kMe); !st) return std::unexpected(st.error());
  return me.id;
}

// The general template is defined only in this source, so a further record type read elsewhere
// needs its own line here to link.
template Result<map::Area> read_data<map::Area>(const Json&);
template Result<map::AreaWithDetails> read_data<map::AreaWithDetails>(const Json&);
template Result<map::Room> read_data<map::Room>(const Json&);
template Result<map::Exit> read_data<map::Exit>(const Json&);
template Result<map::Label> read_data<map::Label>(const Json&);
template Result<map::Shape> read_data<map::Shape>(const Json&);
template Result<map::Atlas> read_data<map::Atlas>(const Json&);

}  // namespace korvel::cloud::maps
