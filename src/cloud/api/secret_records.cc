/*
 * Turns requests to mark secret parts into JSON and reads the service's kinds, entities and counts
 * back into C++ values. Each record reader hands wire::read_record a static table of its fields,
 * built on the first call and reused. A kind is matched against the same name table that wire_name
 * searches, so both directions agree on the spelling.
 */
#include "cloud/api/secret_records.h"

#include "cloud/map/uuid_text.h"
#include "cloud/wire/id_field.h"

namespace korvel::cloud::api {

namespace {

// A new enumerator needs a row here and a larger array size. The list of names in read_value's
// error text is written separately and must be kept in step.
constexpr std::array<std::pair<SecretEntityKind, const char*>, 6> kKinds{{
    {SecretEntityKind::Room, "room"},
    {SecretEntityKind::Exit, "exit"},
    {SecretEntityKind::Label, "label"},
    {SecretEntityKind::Shape, "shape"},
    {SecretEntityKind::RoomProperty, "room_property"},
    {SecretEntityKind::AreaProperty, "area_property"},
}};

Json uuid_list(const std::vector<boost::uuids::uuid>& ids) {
  Json out = Json::array();
  for (const auto& id : ids) out.push_back(map::uuid_text(id));
  return out;
}

}  // namespace

const char* wire_name(SecretEntityKind kind) {
  for (const auto& [k, name] : kKinds) {
    if (k == kind) return name;
  }
  // Reached only for a kind without a row in kKinds.
  return "";
}

Json to_json(const SecretMarksRequest& request) {
  Json room_properties = Json::array();
  for (const RoomPropertyRef& ref : request.room_properties) {
    Json one = Json::object();
    one["room_number"] = ref.room_number;
    one["name"] = ref.name;
    room_properties.push_back(std::move(one));
  }
  Json body = Json::object();
  body["secret"] = request.secret;
  body["rooms"] = request.rooms;
  body["exits"] = uuid_list(request.exits);
  body["labels"] = uuid_list(request.labels);
  body["shapes"] = uuid_list(request.shapes);
  body["room_properties"] = std::move(room_properties);
  body["area_properties"] = request.area_properties;
  return body;
}

Status read_value(const Json& v, SecretEntityKind& out) {
  if (v.is_string()) {
    for (const auto& [kind, name] : kKinds) {
      // The match is exact, case included: "room" gives Room, while "Room" falls through to the
      // error and leaves out unchanged.
      if (v.get_ref<const std::string&>() == name) {
        out = kind;
        return {};
      }
    }
    return make_error(
        fmt::format("unknown variant `{}`, expected one of `room`, `exit`, `label`, `shape`, "
                    "`room_property`, `area_property`",
                    v.get_ref<const std::string&>()));
  }
  return make_error(fmt::format("invalid type: {}, expected a secret entity kind", json_unexpected(v)));
}

Status read_value(const Json& v, SecretEntity& out) {
  using R = SecretEntity;
  // The last argument says whether the key is required. Only kind is, since the other members
  // depend on it.
  static const std::array fields{
      KORVEL_WIRE_FIELD(R, kind, true),
      KORVEL_WIRE_FIELD(R, id, false),
      KORVEL_WIRE_INT_FIELD(R, room_number, false),
      KORVEL_WIRE_FIELD(R, name, false),
  };
  return wire::read_record(v, out, "SecretEntity", fields);
}

Status read_value(const Json& v, SecretMarksResult& out) {
  using R = SecretMarksResult;
  // All six counts are required, so an answer lacking one fails rather than reading as zero.
  static const std::array fields{
      KORVEL_WIRE_INT_FIELD(R, rooms, true),           KORVEL_WIRE_INT_FIELD(R, exits, true),
      KORVEL_WIRE_INT_FIELD(R, labels, true),          KORVEL_WIRE_INT_FIELD(R, shapes, true),
      KORVEL_WIRE_INT_FIELD(R, room_properties, true), KORVEL_WIRE_INT_FIELD(R, area_properties, true),
  };
  return wire::read_record(v, out, "SecretMarksResult", fields);
}

}  // namespace korvel::cloud::api
