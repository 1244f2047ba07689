// The stand-in's secrets routes: an area's secret parts, for a caller cleared
// for them, and marks that set or clear secrecy of many parts at once with
// the count of each kind whose mark changed. A marks body must hold all
// seven members, each of its type.

#include <algorithm>

#include <nlohmann/json.hpp>

#include "cloud/map/uuid_text.h"
#include "support/cloud_map_service.h"
#include "support/cloud_replies.h"
#include "support/stand_in_sharing.h"

namespace korvel::test {

namespace {

// Carries the area's id rather than the area itself, so list and marks each fetch it by id once
// the check has passed.
struct Cleared {
  map::AreaId area;
  map::AreaAccess access;
};

// The area of the path and the caller's rights, or the refusal.
std::variant<Cleared, HttpReply> cleared(StandInRequest& r, CloudMapService& maps) {
  // A malformed id, an unknown area and an area the caller has no rights to all end in the same
  // 404, so the reply does not tell which it was. The 403 goes only to someone who can reach the
  // area. Both routes are Bearer routes with three segments, so parts[1] and r.caller are set by
  // the time this runs.
  const auto id = map::parse_uuid_text(r.parts[1]);
  const auto area = id ? maps.area(map::AreaId{*id}) : std::nullopt;
  const auto access = area ? stand_in_area_access(r.state, area->area, r.caller->account) : std::nullopt;
  if (!access) return error_reply(404, "not found");
  if (!access->include_secrets) return error_reply(403, "secrets were not shared with you");
  return Cleared{area->area.id, *access};
}

StandInJson entity(const char* kind) { return StandInJson{{"kind", kind}}; }

// Secret parts come out room by room (the room, its exits, its properties), followed by the area's
// labels, shapes and properties. An area with no secrets answers an empty array.
HttpReply list(StandInRequest& r, CloudMapService& maps) {
  auto check = cleared(r, maps);
  if (auto* refusal = std::get_if<HttpReply>(&check)) return *refusal;
  const map::AreaWithDetails area = *maps.area(std::get<Cleared>(check).area);
  StandInJson out = StandInJson::array();
  for (const map::RoomWithDetails& room : area.rooms) {
    if (room.is_secret) {
      StandInJson e = entity("room");
      e["room_number"] = room.room_number;
      e["name"] = room.title;
      out.push_back(std::move(e));
    }
    // Exits and properties are looked at whether or not their room is secret: a secret exit of an
    // open room is listed without the room.
    for (const map::Exit& exit : room.exits) {
      if (!exit.is_secret) continue;
      StandInJson e = entity("exit");
      e["id"] = map::uuid_text(exit.id);
      e["room_number"] = room.room_number;
      e["name"] = nullptr;
      out.push_back(std::move(e));
    }
    for (const map::Property& p : room.properties) {
      if (!p.is_secret) continue;
      StandInJson e = entity("room_property");
      e["room_number"] = room.room_number;
      e["name"] = p.name;
      out.push_back(std::move(e));
    }
  }
  for (const map::Label& label : area.labels) {
    if (label.is_secret)
      out.push_back(StandInJson{{"kind", "label"}, {"id", map::uuid_text(label.id)}, {"name", label.text}});
  }
  for (const map::Shape& shape : area.shapes) {
    if (shape.is_secret) out.push_back(StandInJson{{"kind", "shape"}, {"id", map::uuid_text(shape.id)}});
  }
  for (const map::Property& p : area.properties) {
    if (p.is_secret) out.push_back(StandInJson{{"kind", "area_property"}, {"name", p.name}});
  }
  return envelope(200, std::move(out));
}

// An empty array passes, as all_of holds over nothing, but a missing key does not. The contains
// test must come first, because indexing a const JSON object with a missing key is undefined.
bool list_of(const StandInJson& body, const char* key, bool (*ok)(const StandInJson&)) {
  return body.contains(key) && body[key].is_array() && std::ranges::all_of(body[key], ok);
}

bool is_uuid(const StandInJson& v) { return v.is_string() && map::parse_uuid_text(v.get<std::string>()).has_value(); }
bool is_room(const StandInJson& v) { return v.is_number_integer(); }
bool is_text(const StandInJson& v) { return v.is_string(); }
// The size test together with the two contains tests refuses any further member.
bool is_room_property(const StandInJson& v) {
  return v.is_object() && v.size() == 2 && v.contains("room_number") && v["room_number"].is_number_integer() &&
         v.contains("name") && v["name"].is_string();
}

bool listed(const StandInJson& list, const StandInJson& value) { return std::ranges::find(list, value) != list.end(); }

// Works from the area's parts, not from the lists: a room listed twice counts once, and an id that
// matches nothing is passed over without an error.
HttpReply marks(StandInRequest& r, CloudMapService& maps) {
  auto check = cleared(r, maps);
  if (auto* refusal = std::get_if<HttpReply>(&check)) return *refusal;
  const Cleared c = std::get<Cleared>(check);
  if (!c.access.can_edit && !c.access.is_owner) return error_reply(403, "read-only share");
  const auto body = r.body();
  // Size 7 plus a test of each of the seven names leaves no room for an unknown member: the right
  // seven with one more make 8 and get 422.
  if (!body || body->size() != 7 || !body->contains("secret") || !(*body)["secret"].is_boolean() ||
      !list_of(*body, "rooms", is_room) || !list_of(*body, "exits", is_uuid) || !list_of(*body, "labels", is_uuid) ||
      !list_of(*body, "shapes", is_uuid) || !list_of(*body, "room_properties", is_room_property) ||
      !list_of(*body, "area_properties", is_text)) {
    return error_reply(422, "secret, rooms, exits, labels, shapes, room_properties and area_properties are required");
  }
  const bool secret = (*body)["secret"].get<bool>();
  StandInJson counts{{"rooms", 0},  {"exits", 0},           {"labels", 0},
                     {"shapes", 0}, {"room_properties", 0}, {"area_properties", 0}};
  // Counts changes, not matches: with secret true and rooms [1, 2], where room 1 is already
  // secret, the count for rooms is 1.
  const auto mark = [&](bool& flag, const char* kind) {
    if (flag == secret) return;
    flag = secret;
    counts[kind] = counts[kind].get<int>() + 1;
  };
  bool changed = false;
  // Runs on the trial copy and then, through change_area, on the stored area. It adds to the
  // captured counts each time.
  const auto apply = [&](map::AreaWithDetails& area) {
    for (map::RoomWithDetails& room : area.rooms) {
      if (listed((*body)["rooms"], room.room_number)) mark(room.is_secret, "rooms");
      for (map::Exit& exit : room.exits) {
        if (listed((*body)["exits"], map::uuid_text(exit.id))) mark(exit.is_secret, "exits");
      }
      for (map::Property& p : room.properties) {
        if (listed((*body)["room_properties"], StandInJson{{"room_number", room.room_number}, {"name", p.name}})) {
          mark(p.is_secret, "room_properties");
        }
      }
    }
    for (map::Label& label : area.labels) {
      if (listed((*body)["labels"], map::uuid_text(label.id))) mark(label.is_secret, "labels");
    }
    for (map::Shape& shape : area.shapes) {
      if (listed((*body)["shapes"], map::uuid_text(shape.id))) mark(shape.is_secret, "shapes");
    }
    for (map::Property& p : area.properties) {
      if (listed((*body)["area_properties"], p.name)) mark(p.is_secret, "area_properties");
    }
    for (const auto& [kind, n] : counts.items()) changed |= n.get<int>() > 0;
  };
  // A dry run first: the revision is raised only when a mark changes.
  map::AreaWithDetails trial = *maps.area(c.area);
  apply(trial);
  if (changed) {
    // The dry run has filled the counts, so they start again from zero; otherwise two changed
    // rooms would be reported as 4.
    counts = StandInJson{{"rooms", 0},  {"exits", 0},           {"labels", 0},
                         {"shapes", 0}, {"room_properties", 0}, {"area_properties", 0}};
    maps.change_area(c.area, apply);
  }
  return envelope(200, std::move(counts));
}

}  // namespace

// Each handler holds its own shared_ptr, so the map service lives as long as the routes do.
StandInGroup stand_in_secret_routes(std::shared_ptr<CloudMapService> maps) {
  return [maps = std::move(maps)](StandInContext& context) {
    context.routes.add("GET", "/areas/{}/secrets", StandInAccess::Bearer,
                       [maps](StandInRequest& r) { return list(r, *maps); });
    context.routes.add("POST", "/areas/{}/secret-marks", StandInAccess::Bearer,
                       [maps](StandInRequest& r) { return marks(r, *maps); });
  };
}

}  // namespace korvel::test
