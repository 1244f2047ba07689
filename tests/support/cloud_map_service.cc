/*
 * Answers map requests for tests out of two in-memory lists, areas and atlases. A request enters
 * through answer(), answer_checked() or answer_as(), which take mutex_, look for a matching fault
 * and then hand over to routed(). From there the path's parts pick a handler, which finds the
 * area, checks the caller's rights, edits the stored record and calls touch() so that revision and
 * hash move together. Bodies for exits, labels and shapes become records through overlaid(), while
 * rooms are patched field by field. The private handlers expect mutex_ to be held already; the
 * public methods take it themselves, and since it is not recursive they must not be called from
 * inside a handler or a callback.
 */
#include "support/cloud_map_service.h"

#include <algorithm>
#include <charconv>

#include <boost/uuid/uuid_io.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/percent_encoding.h"
#include "cloud/map/map_json.h"
#include "cloud/map/uuid_text.h"
#include "support/cloud_replies.h"

namespace korvel::test {

using Json = nlohmann::ordered_json;

namespace {

HttpReply no_content() { return HttpReply::text(204, ""); }

HttpReply not_found() { return error_reply(404, "not found"); }

// Goes through the map's own writer and parses its text again, so replies have the same form as
// the real records. A record the writer refuses becomes JSON null.
template <class R>
Json as_json(const R& record) {
  auto text = map::write_json(record, map::JsonLayout::Compact);
  return text ? Json::parse(*text) : Json();
}

// Splits before decoding, so an escaped slash inside a tag or property name stays in its part:
// "/areas/x/properties/a%2Fb" gives four parts, the last "a/b". The scan starts at 1 to skip the
// leading slash. A trailing slash yields an empty last part, so "/areas/" has two parts and is not
// the list route.
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 1;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    parts.push_back(percent_decode(path.substr(start, end - start)));
    start = end + 1;
  }
  return parts;
}

std::optional<map::AreaId> parse_area(const std::string& text) {
  auto id = map::parse_uuid_text(text);
  if (!id) return std::nullopt;
  return map::AreaId{*id};
}

// The number must fill the whole text: "12" gives 12, while "12a", an empty part or a value too
// large for the type gives none.
std::optional<map::RoomNumber> parse_room(const std::string& text) {
  map::RoomNumber n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// Parsing is told not to throw, so malformed or empty text comes back as a discarded value. Valid
// JSON that is not an object, such as an array, is refused too, which lets the handlers look up
// members by name.
std::optional<Json> parse_body(const RecordedRequest& request) {
  Json body = Json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  return body;
}

// The full set of rights, secrets included. New areas get it, and access_of() falls back to it for
// an area stored without an access of its own.
map::AreaAccess owner_access() {
  map::AreaAccess access;
  access.is_owner = access.can_edit = access.can_reshare = access.can_copy = access.can_admin = true;
  access.include_secrets = true;
  return access;
}

// The reply to a room upsert, built by hand and holding only the room's own fields, without its
// exits, tags or properties. The creation time is a constant, so replies can be compared exactly,
// and a missing external_id is written as null rather than left out.
Json room_record(const map::AreaId& area, const map::RoomWithDetails& room) {
  Json out = Json::object();
  out["area_id"] = area.to_string();
  out["room_number"] = room.room_number;
  out["title"] = room.title;
  out["description"] = room.description;
  out["level"] = room.level;
  out["x"] = room.x;
  out["y"] = room.y;
  out["color"] = room.color;
  out["created_at"] = "2026-01-02T03:04:05Z";
  out["is_secret"] = room.is_secret;
  out["external_id"] = room.external_id ? Json(*room.external_id) : Json();
  return out;
}

// The room patch's fields that are present and not null.
void apply_room_patch(map::RoomWithDetails& room, const Json& patch) {
  auto present = [&](const char* key) { return patch.contains(key) && !patch[key].is_null(); };
  if (present("title")) room.title = patch["title"].get<std::string>();
  if (present("description")) room.description = patch["description"].get<std::string>();
  if (present("level")) room.level = patch["level"].get<std::int32_t>();
  if (present("x")) room.x = patch["x"].get<float>();
  if (present("y")) room.y = patch["y"].get<float>();
  if (present("color")) room.color = patch["color"].get<std::string>();
  if (present("is_secret")) room.is_secret = patch["is_secret"].get<bool>();
  // Unlike the fields above, null has a meaning here: it removes the external id. Leaving the key
  // out keeps the old one.
  if (patch.contains("external_id")) {
    room.external_id = patch["external_id"].is_null() ? std::nullopt
                                                       : std::optional(patch["external_id"].get<std::string>());
  }
}

// Replaces the value in place when the name exists, so the property keeps its position and its
// other fields; otherwise it is appended.
void set_property(std::vector<map::Property>& properties, const std::string& name, std::string value) {
  for (map::Property& p : properties) {
    if (p.name == name) {
      p.value = std::move(value);
      return;
    }
  }
  properties.push_back(map::Property{name, std::move(value), false});
}

// Tells whether something was removed, which the DELETE routes need to choose between 404 and a
// raised revision.
bool erase_property(std::vector<map::Property>& properties, const std::string& name) {
  return std::erase_if(properties, [&](const map::Property& p) { return p.name == name; }) > 0;
}

// The last two bytes of an identifier count what was made, so the 256th
// area does not take the first one's identifier.
void set_serial(boost::uuids::uuid& id, std::size_t serial) {
  id.data[14] = static_cast<std::uint8_t>(serial >> 8);
  id.data[15] = static_cast<std::uint8_t>(serial);
}

// A record made from a creation body, or changed by a patch body: the
// members present and not null go over the record's own (a new record's are
// its type's defaults). In a patch null leaves a member as it was, a shape's
// "radius" is its border_radius, and "clear_to" removes an exit's
// destination. None when the result does not read as a record.
template <class R>
std::optional<R> overlaid(const R& record, const Json& body) {
  // Works on a JSON copy, so a refused body leaves the given record unchanged. For instance, a
  // shape patch {"radius": 4, "color": null} sets border_radius to 4 and leaves the color as it
  // was.
  Json out = as_json(record);
  for (const auto& [key, value] : body.items()) {
    if (value.is_null()) continue;
    if (key == "clear_to") continue;
    out[key == "radius" ? std::string("border_radius") : key] = value;
  }
  // Written after the members, so a patch's own destination is ignored.
  if (body.contains("clear_to") && body["clear_to"] == true) {
    for (const char* to : {"to_area_id", "to_room_number", "to_direction"}) out[to] = nullptr;
  }
  auto read = map::read_json_text<R>(out.dump());
  if (!read) return std::nullopt;
  return std::move(*read);
}

// Without include_secrets the viewer's copy has no secret part at all.
map::AreaWithDetails seen_with(map::AreaWithDetails area, const map::AreaAccess& access) {
  area.area.access = access;
  if (access.include_secrets) return area;
  std::erase_if(area.properties, [](const map::Property& p) { return p.is_secret; });
  std::erase_if(area.rooms, [](const map::RoomWithDetails& r) { return r.is_secret; });
  for (map::RoomWithDetails& room : area.rooms) {
    std::erase_if(room.properties, [](const map::Property& p) { return p.is_secret; });
    std::erase_if(room.exits, [](const map::Exit& e) { return e.is_secret; });
  }
  std::erase_if(area.labels, [](const map::Label& l) { return l.is_secret; });
  std::erase_if(area.shapes, [](const map::Shape& s) { return s.is_secret; });
  return area;
}

}  // namespace

CloudMapService::CloudMapService(std::string token, boost::uuids::uuid viewer)
    : token_(std::move(token)), viewer_(viewer), server_(std::make_unique<HttpRouteServer>()) {
  base_url_ = server_->base_url();
  // One prefix route per method sends every path to answer(), so unknown paths get this service's
  // own 404 after the fault and token checks. The handler holds `this`, so the object must stay
  // where it is while the server runs.
  for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
    server_->route_prefix(method, "/", [this](const RecordedRequest& r) { return answer(r); });
  }
}

// The server has to go before the other members. Members are destroyed in reverse order, so
// without this call mutex_ and the lists would be gone while server_ could still run a handler
// that uses them.
CloudMapService::~CloudMapService() { stop(); }

std::vector<RecordedRequest> CloudMapService::requests() const {
  std::lock_guard lock(mutex_);
  // server_ is null after stop(), and the log went with it, so the result is empty then.
  return server_ ? server_->requests() : std::vector<RecordedRequest>{};
}

// Takes no lock itself because requests() does, and it counts over that snapshot.
std::size_t CloudMapService::count(std::string_view method, std::string_view prefix) const {
  return static_cast<std::size_t>(std::ranges::count_if(requests(), [&](const RecordedRequest& r) {
    return r.method == method && r.path.starts_with(prefix);
  }));
}

map::AreaId CloudMapService::add_area(std::string name) {
  std::lock_guard lock(mutex_);
  return new_area(std::move(name), std::nullopt).area.id;
}

// The returned reference points into areas_ and lasts only until the vector grows or loses an
// element, so callers use it at once. The owner is viewer(): the caller during answer_as(),
// otherwise the service's one viewer.
map::AreaWithDetails& CloudMapService::new_area(std::string name, std::optional<map::AtlasId> atlas) {
  map::AreaWithDetails area;
  area.area.id.value.data[0] = 0xC1;
  set_serial(area.area.id.value, ++made_);
  area.area.user_id = viewer();
  area.area.atlas_id = atlas;
  area.area.name = std::move(name);
  area.area.rev = 1;
  area.area.access = owner_access();
  area.content_hash = "rev-1";
  return areas_.emplace_back(std::move(area));
}

// Revision and hash must change together: at revision 1 with "rev-1", one call leaves 2 and
// "rev-2". Handlers call it once per successful change and not after a refused one.
void CloudMapService::touch(map::AreaWithDetails& area) {
  ++area.area.rev;
  area.content_hash = fmt::format("rev-{}", area.area.rev);
}

// The callback runs with mutex_ held, so it must work only on the area it is given; calling back
// into the service would deadlock. An unknown id does nothing, without an error.
void CloudMapService::change_area(const map::AreaId& id, const std::function<void(map::AreaWithDetails&)>& change) {
  std::lock_guard lock(mutex_);
  for (map::AreaWithDetails& area : areas_) {
    if (area.area.id != id) continue;
    change(area);
    touch(area);
  }
}

// No touch() here: a client sees the change in the sync row's fingerprint while the revision and
// the hash stay equal.
void CloudMapService::set_access(const map::AreaId& id, map::AreaAccess access) {
  std::lock_guard lock(mutex_);
  for (map::AreaWithDetails& area : areas_) {
    if (area.area.id == id) area.area.access = access;
  }
}

void CloudMapService::remove_area(const map::AreaId& id) {
  std::lock_guard lock(mutex_);
  std::erase_if(areas_, [&](const map::AreaWithDetails& a) { return a.area.id == id; });
}

std::optional<map::AreaWithDetails> CloudMapService::area(const map::AreaId& id) const {
  std::lock_guard lock(mutex_);
  for (const map::AreaWithDetails& area : areas_) {
    if (area.area.id == id) return area;
  }
  return std::nullopt;
}

// Faults stay until clear_faults() and are tried in the order they were added, so the first match
// wins over a later one with the same prefix. The prefix is plain text: "/areas" also catches
// "/areas/x/rooms/3".
void CloudMapService::fail(std::string method, std::string prefix, HttpReply reply) {
  std::lock_guard lock(mutex_);
  faults_.push_back(Fault{std::move(method), std::move(prefix), std::move(reply)});
}

void CloudMapService::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

void CloudMapService::stop() {
  // The pointer is moved out under the lock but the server is destroyed after it is released, so a
  // request waiting in answer() can still take mutex_ and finish during the shutdown. A second
  // call finds null and does nothing.
  std::unique_ptr<HttpRouteServer> server;
  {
    std::lock_guard lock(mutex_);
    server = std::move(server_);
  }
  server.reset();
}

HttpReply CloudMapService::answer(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  // Faults come before the token check, so a planned failure is returned even to a request with a
  // wrong token.
  for (const Fault& fault : faults_) {
    if (fault.method == request.method && request.path.starts_with(fault.prefix)) return fault.reply;
  }
  if (request.header("authorization") != "Bearer " + token_) return error_reply(401, "invalid token");
  return routed(request);
}

HttpReply CloudMapService::answer_checked(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  for (const Fault& fault : faults_) {
    if (fault.method == request.method && request.path.starts_with(fault.prefix)) return fault.reply;
  }
  return routed(request);
}

HttpReply CloudMapService::answer_as(const RecordedRequest& request, const boost::uuids::uuid& caller,
                                     const AccessOf& access) {
  std::lock_guard lock(mutex_);
  for (const Fault& fault : faults_) {
    if (fault.method == request.method && request.path.starts_with(fault.prefix)) return fault.reply;
  }
  // caller_ switches access_of(), viewer() and the secret filtering to this caller. It borrows the
  // `access` argument by pointer, so it is cleared before returning, and the lock held throughout
  // keeps other requests from seeing it.
  caller_ = Caller{caller, &access};
  HttpReply reply = routed(request);
  caller_.reset();
  return reply;
}

// area() locks and returns a copy, so the filtering runs without the lock; taking it here as well
// would deadlock.
std::optional<map::AreaWithDetails> CloudMapService::view(const map::AreaId& id, const map::AreaAccess& access) const {
  std::optional<map::AreaWithDetails> found = area(id);
  if (!found) return std::nullopt;
  return seen_with(std::move(*found), access);
}

std::vector<map::AreaWithDetails> CloudMapService::areas() const {
  std::lock_guard lock(mutex_);
  return areas_;
}

std::vector<map::Atlas> CloudMapService::atlases() const {
  std::lock_guard lock(mutex_);
  return atlases_;
}

// Lists and counters are copied under one lock, so they agree with each other. Faults are not part
// of it, and restore() leaves those in place.
CloudMapService::Saved CloudMapService::saved() const {
  std::lock_guard lock(mutex_);
  return {areas_, atlases_, made_, atlases_made_};
}

void CloudMapService::restore(Saved saved) {
  std::lock_guard lock(mutex_);
  areas_ = std::move(saved.areas);
  atlases_ = std::move(saved.atlases);
  made_ = saved.made;
  atlases_made_ = saved.atlases_made;
}

// The incoming id is discarded and a new one is drawn from made_, so an area may be inserted again
// as a copy without a clash. Owner, atlas and access stay as given, and the hash is rebuilt from
// the kept revision: 7 gives "rev-7".
map::AreaId CloudMapService::insert_area(map::AreaWithDetails area) {
  std::lock_guard lock(mutex_);
  area.area.id = map::AreaId{};
  area.area.id.value.data[0] = 0xC1;
  set_serial(area.area.id.value, ++made_);
  area.content_hash = fmt::format("rev-{}", area.area.rev);
  return areas_.emplace_back(std::move(area)).area.id;
}

// Atlases count on their own counter and begin with 0xA7 where areas have 0xC1, so an atlas and an
// area with the same serial still differ.
map::AtlasId CloudMapService::insert_atlas(map::Atlas atlas) {
  std::lock_guard lock(mutex_);
  atlas.id = map::AtlasId{};
  atlas.id.value.data[0] = 0xA7;
  set_serial(atlas.id.value, ++atlases_made_);
  return atlases_.emplace_back(std::move(atlas)).id;
}

void CloudMapService::change_atlas(const map::AtlasId& id, const std::function<void(map::Atlas&)>& change) {
  std::lock_guard lock(mutex_);
  for (map::Atlas& atlas : atlases_) {
    if (atlas.id == id) change(atlas);
  }
}

// None is possible only with a caller, and means that the area must look nonexistent to them.
// Without one the result always holds a value.
std::optional<map::AreaAccess> CloudMapService::access_of(const map::AreaWithDetails& area) const {
  if (!caller_) return area.area.access.value_or(owner_access());
  return (*caller_->access)(area.area);
}

boost::uuids::uuid CloudMapService::viewer() const { return caller_ ? caller_->id : viewer_; }

// Needs mutex_ held. The order of the tests matters little except that an exact "/areas" is
// handled before the longer area paths, which need parts[1].
HttpReply CloudMapService::routed(const RecordedRequest& request) {
  const std::vector<std::string> parts = split_path(request.path);
  const std::string& method = request.method;
  if (parts.size() == 1 && parts[0] == "me" && method == "GET") {
    Json me = Json::object();
    me["id"] = boost::uuids::to_string(viewer());
    me["nickname"] = "viewer";
    return envelope(200, std::move(me));
  }
  if (parts.size() == 1 && parts[0] == "sync" && method == "GET") {
    Json rows = Json::array();
    // Areas the caller may not see get no row at all. The fingerprint travels beside the revision
    // so that a change of rights shows even when the content did not change.
    for (const map::AreaWithDetails& a : areas_) {
      const std::optional<map::AreaAccess> access = access_of(a);
      if (!access) continue;
      rows.push_back(Json{
          {"area_id", a.area.id.to_string()}, {"rev", a.area.rev}, {"access_fingerprint", access->fingerprint()}});
    }
    return envelope(200, std::move(rows));
  }
  if (!parts.empty() && parts[0] == "atlases") return atlases_route(request);
  if (parts.size() == 1 && parts[0] == "areas") {
    if (method == "POST") return create_area(request);
    if (method != "GET") return not_found();
    Json list = Json::array();
    for (const map::AreaWithDetails& a : areas_) {
      const std::optional<map::AreaAccess> access = access_of(a);
      // seen_with() puts the asker's access into the record; only the area's header is listed,
      // without rooms or labels.
      if (access) list.push_back(as_json(seen_with(a, *access).area));
    }
    return envelope(200, std::move(list));
  }
  if (parts.size() >= 2 && parts[0] == "areas") return area_route(request, parts);
  return not_found();
}

// The atlas is not looked up, so an id of no existing atlas is stored as it is. Text that does not
// parse as a UUID leaves the area without an atlas, and the answer is still 201.
HttpReply CloudMapService::create_area(const RecordedRequest& request) {
  const std::optional<Json> body = parse_body(request);
  if (!body || !body->contains("name") || !(*body)["name"].is_string()) return error_reply(422, "name required");
  std::optional<map::AtlasId> atlas;
  if (const Json& id = (*body)["atlas_id"]; id.is_string()) {
    if (auto parsed = map::parse_uuid_text(id.get<std::string>())) atlas = map::AtlasId{*parsed};
  }
  return envelope(201, as_json(new_area((*body)["name"].get<std::string>(), atlas).area));
}

// Finds the area once for the routes below it. A malformed id, an unknown area and one the caller
// may not see get the same 404, so the reply does not reveal that a hidden area exists.
HttpReply CloudMapService::area_route(const RecordedRequest& request, const std::vector<std::string>& parts) {
  const std::optional<map::AreaId> id = parse_area(parts[1]);
  if (!id) return not_found();
  const auto it = std::ranges::find_if(areas_, [&](const map::AreaWithDetails& a) { return a.area.id == *id; });
  if (it == areas_.end()) return not_found();
  map::AreaWithDetails& area = *it;
  const std::optional<map::AreaAccess> access = access_of(area);
  if (!access) return not_found();
  const std::string& method = request.method;
  // Without a caller the area goes out as stored; with one it is the filtered copy carrying that
  // caller's access.
  if (method == "GET" && parts.size() == 2) return envelope(200, as_json(caller_ ? seen_with(area, *access) : area));
  // The one gate for the writes that follow, those passed on to the room and item handlers
  // included. A new write route must stay below it.
  if (caller_ && method != "GET" && !access->can_edit && !access->is_owner) return error_reply(403, "read-only share");
  if (parts.size() == 2) {
    if (method == "DELETE") {
      if (caller_ && !access->is_owner && !access->can_admin) {
        return error_reply(403, "only the owner deletes an area");
      }
      // Invalidates `area` as well as `it`, so nothing may follow but the return. There is no
      // revision left to raise.
      areas_.erase(it);
      return no_content();
    }
    if (method != "PUT") return not_found();
    const std::optional<Json> body = parse_body(request);
    if (!body) return error_reply(422, "bad body");
    if (body->contains("name")) area.area.name = (*body)["name"].get<std::string>();
    // Leaving the key out keeps the atlas, while null or text that is not a UUID takes the area
    // out of it, because the reset comes before the parse.
    if (body->contains("atlas_id")) {
      const Json& atlas = (*body)["atlas_id"];
      area.area.atlas_id.reset();
      if (atlas.is_string()) {
        if (auto parsed = map::parse_uuid_text(atlas.get<std::string>())) area.area.atlas_id = map::AtlasId{*parsed};
      }
    }
    touch(area);
    return no_content();
  }
  if (parts.size() == 4 && parts[2] == "properties") {
    if (method == "PUT") {
      const std::optional<Json> body = parse_body(request);
      if (!body || !(*body)["value"].is_string()) return error_reply(422, "value required");
      set_property(area.properties, parts[3], (*body)["value"].get<std::string>());
    } else if (method != "DELETE" || !erase_property(area.properties, parts[3])) {
      return not_found();
    }
    touch(area);
    return no_content();
  }
  // Any PUT with three parts is taken as a room upsert, so a third part that is not a number gives
  // 422 rather than 404. A PUT to number 7 with {"title": "Hall"} in an area without room 7
  // appends one with default fields and that title; a second PUT edits the same room. Both answer
  // 200.
  if (parts.size() == 3 && method == "PUT") {
    const std::optional<map::RoomNumber> number = parse_room(parts[2]);
    const std::optional<Json> body = parse_body(request);
    if (!number || !body) return error_reply(422, "bad room");
    auto room = std::ranges::find_if(area.rooms, [&](const auto& r) { return r.room_number == *number; });
    if (room == area.rooms.end()) {
      area.rooms.push_back(map::RoomWithDetails{});
      // Appending may move the rooms, so the iterator is taken afresh after it.
      room = area.rooms.end() - 1;
      room->room_number = *number;
    }
    apply_room_patch(*room, *body);
    touch(area);
    return envelope(200, room_record(area.area.id, *room));
  }
  // Has to stand before the general room route, which would also match this path and answer 404 to
  // it.
  if (parts.size() == 5 && parts[2] == "rooms" && parts[4] == "exits" && method == "POST") {
    return create_exit(request, area, parts[3]);
  }
  if (parts.size() >= 4 && parts[2] == "rooms") return room_route(request, area, parts);
  if (parts.size() >= 3 && (parts[2] == "exits" || parts[2] == "labels" || parts[2] == "shapes")) {
    return item_route(request, area, parts);
  }
  return not_found();
}

// Draws on the same counter as the areas, so a label made right after the first area has serial 2
// and the id 1a000000-0000-4000-8000-000000000002. The serial sits in the last two bytes, clear of
// the version and variant bits.
boost::uuids::uuid CloudMapService::new_item_id(std::uint8_t kind) {
  boost::uuids::uuid id{};
  id.data[0] = kind;
  id.data[6] = 0x40;  // a version 4 UUID, as the service hands out
  id.data[8] = 0x80;
  set_serial(id, ++made_);
  return id;
}

// The room is looked up before the body is read, so a missing room gives 404 even with a bad body.
// The id is drawn before the body is applied; a refused exit uses up a serial, which leaves a gap
// but no duplicate.
HttpReply CloudMapService::create_exit(const RecordedRequest& request, map::AreaWithDetails& area,
                                       const std::string& room_text) {
  const std::optional<map::RoomNumber> number = parse_room(room_text);
  if (!number) return not_found();
  const auto room = std::ranges::find_if(area.rooms, [&](const auto& r) { return r.room_number == *number; });
  if (room == area.rooms.end()) return not_found();
  const std::optional<Json> body = parse_body(request);
  if (!body || !body->contains("from_direction")) return error_reply(422, "from_direction required");
  map::Exit blank;
  blank.id = new_item_id(0xE1);
  std::optional<map::Exit> made = overlaid(blank, *body);
  if (!made) return error_reply(422, "bad exit");
  room->exits.push_back(*made);
  touch(area);
  return envelope(201, as_json(*made));
}

namespace {

// The PUT or DELETE of one record of `items`.
template <class R>
HttpReply item_write(const RecordedRequest& request, std::vector<R>& items, const boost::uuids::uuid& id,
                     bool& changed) {
  const auto it = std::ranges::find_if(items, [&](const R& r) { return r.id == id; });
  if (it == items.end()) return not_found();
  if (request.method == "DELETE") {
    items.erase(it);
    changed = true;
    return no_content();
  }
  if (request.method != "PUT") return not_found();
  const std::optional<Json> body = parse_body(request);
  if (!body) return error_reply(422, "bad body");
  // The patched record is built apart and moved over the old one only when it reads back, so a bad
  // patch leaves the stored one whole.
  std::optional<R> next = overlaid(*it, *body);
  if (!next) return error_reply(422, "bad patch");
  *it = std::move(*next);
  changed = true;
  return no_content();
}

}  // namespace

// Three parts create a label or shape, four address one existing record by its id. Exits are
// refused in the first form because they need a room, which create_exit() gets from the path.
HttpReply CloudMapService::item_route(const RecordedRequest& request, map::AreaWithDetails& area,
                                      const std::vector<std::string>& parts) {
  const std::string& kind = parts[2];
  const std::string& method = request.method;
  if (parts.size() == 3) {
    if (method != "POST" || kind == "exits") return not_found();
    const std::optional<Json> body = parse_body(request);
    if (!body) return error_reply(422, "bad body");
    Json made;
    if (kind == "labels") {
      map::Label blank;
      blank.id = new_item_id(0x1A);
      std::optional<map::Label> label = overlaid(blank, *body);
      if (!label) return error_reply(422, "bad label");
      area.labels.push_back(*label);
      made = as_json(*label);
    } else {
      map::Shape blank;
      blank.id = new_item_id(0x5A);
      std::optional<map::Shape> shape = overlaid(blank, *body);
      if (!shape) return error_reply(422, "bad shape");
      area.shapes.push_back(*shape);
      made = as_json(*shape);
    }
    touch(area);
    return envelope(201, std::move(made));
  }
  if (parts.size() != 4) return not_found();
  const auto id = map::parse_uuid_text(parts[3]);
  if (!id) return not_found();
  bool changed = false;
  HttpReply reply = not_found();
  if (kind == "labels") {
    reply = item_write(request, area.labels, *id, changed);
  } else if (kind == "shapes") {
    reply = item_write(request, area.shapes, *id, changed);
  } else {
    // Exits live inside rooms and the path names none, so the rooms are searched for the one
    // holding the id. If no room does, the 404 set above stands.
    for (map::RoomWithDetails& room : area.rooms) {
      if (std::ranges::none_of(room.exits, [&](const map::Exit& e) { return e.id == *id; })) continue;
      reply = item_write(request, room.exits, *id, changed);
      break;
    }
  }
  if (changed) touch(area);
  return reply;
}

// Each branch either makes its change and falls through to the shared touch(), or returns early so
// that a failed request leaves the revision alone. Putting a tag the room already has still raises
// it.
HttpReply CloudMapService::room_route(const RecordedRequest& request, map::AreaWithDetails& area,
                                      const std::vector<std::string>& parts) {
  const std::optional<map::RoomNumber> number = parse_room(parts[3]);
  if (!number) return not_found();
  const auto room = std::ranges::find_if(area.rooms, [&](const auto& r) { return r.room_number == *number; });
  if (room == area.rooms.end()) return not_found();
  const std::string& method = request.method;
  if (parts.size() == 4 && method == "DELETE") {
    // Takes the room's own exits, tags and properties along; exits of other rooms that lead here
    // are left as they are. `room` is no longer valid afterwards.
    area.rooms.erase(room);
  } else if (parts.size() == 6 && parts[4] == "tags" && method == "PUT") {
    room->tags.insert(parts[5]);
  } else if (parts.size() == 6 && parts[4] == "tags" && method == "DELETE") {
    if (room->tags.erase(parts[5]) == 0) return not_found();
  } else if (parts.size() == 6 && parts[4] == "properties" && method == "PUT") {
    const std::optional<Json> body = parse_body(request);
    if (!body || !(*body)["value"].is_string()) return error_reply(422, "value required");
    set_property(room->properties, parts[5], (*body)["value"].get<std::string>());
  } else if (parts.size() == 6 && parts[4] == "properties" && method == "DELETE") {
    if (!erase_property(room->properties, parts[5])) return not_found();
  } else {
    return not_found();
  }
  touch(area);
  return no_content();
}

HttpReply CloudMapService::atlases_route(const RecordedRequest& request) {
  // Compares the undecoded path as a whole, so "/atlases/" or anything below it is a 404.
  if (request.path != "/atlases") return not_found();
  if (request.method == "POST") {
    const std::optional<Json> body = parse_body(request);
    if (!body || !(*body)["name"].is_string()) return error_reply(422, "name required");
    map::Atlas atlas;
    atlas.id.value.data[0] = 0xA7;
    set_serial(atlas.id.value, ++atlases_made_);
    atlas.user_id = viewer();
    atlas.name = (*body)["name"].get<std::string>();
    atlases_.push_back(atlas);
    return envelope(201, as_json(atlas));
  }
  if (request.method != "GET") return not_found();
  Json rows = Json::array();
  for (const map::Atlas& atlas : atlases_) {
    // Counts the atlas's areas without regard to the caller's access: with three areas of which
    // the caller sees one, the row is listed and says 3. An area without an atlas matches none.
    const auto held = std::ranges::count_if(areas_, [&](const auto& a) { return a.area.atlas_id == atlas.id; });
    Json row{{"id", atlas.id.to_string()},
             {"name", atlas.name},
             {"created_at", "2026-01-02T03:04:05Z"},
             {"area_count", held}};
    if (caller_) {
      // A caller sees their own atlases and those holding an area they see.
      const bool owner = atlas.user_id == caller_->id;
      const bool sees = std::ranges::any_of(
          areas_, [&](const auto& a) { return a.area.atlas_id == atlas.id && access_of(a).has_value(); });
      if (!owner && !sees) continue;
      // These two members appear only when answering for a caller. Seeing an atlas through a
      // shared area gives false for both.
      row["is_owner"] = owner;
      row["can_admin"] = owner;
    }
    rows.push_back(std::move(row));
  }
  return envelope(200, std::move(rows));
}

}  // namespace korvel::test
