/*
 * Turns mapper operations into requests to the map service, and the answers into records, statuses
 * or errors. Most methods build a path and a body at once and hand them to record_call, when the
 * answer carries a record, or to unit_call, when just the outcome matters. A path or body that
 * could not be built travels along as an error and ends the call before anything is sent. The
 * calls share one MapService, and each holds its own reference to it.
 */
#include "cloud/maps/cloud_mapper.h"

#include <boost/uuid/uuid_io.hpp>
#include <fmt/format.h>

#include "cloud/maps/map_bodies.h"
#include "cloud/map/patch_json.h"
#include "cloud/maps/map_records.h"

namespace korvel::cloud::maps {

namespace {

using http::Method;
using Path = CloudResult<std::string>;
using Body = std::optional<Result<std::string>>;

// The body's text, or InvalidInput with the writer's reason; nothing is sent.
CloudResult<std::optional<std::string>> body_text(Body body) {
  // No body is a success with an empty optional, which is not the same as an empty JSON object: a
  // delete passes none, while add_room_tag passes "{}" and sends those two characters.
  if (!body) return std::optional<std::string>{};
  if (!*body) return CloudError::InvalidInput{body->error().message()};
  return std::optional<std::string>(std::move(**body));
}

// Whether a request that got no answer goes out once more.
enum class Resend : std::uint8_t {
  Never,
  // A whole-record write leaves the same record however often it arrives:
  // one whose answer was lost on the way back is sent once more, and fails
  // only when that fails too.
  OnceUnanswered,
};

// Sends one request, or at most two with OnceUnanswered. The second goes out just when answer_lost
// accepts the first one's error, and its outcome is then the one returned.
boost::asio::awaitable<CloudResult<http::HttpResponse>> exchange_for(ServicePtr service, Method method,
                                                                     std::string path,
                                                                     std::optional<std::string> body, Resend resend) {
  if (resend == Resend::Never) co_return co_await exchange(std::move(service), method, std::move(path), std::move(body));
  // Service, path and body are copied here, not moved, because the second exchange may still need
  // them.
  auto first = co_await exchange(service, method, path, body);
  if (first || !api::answer_lost(first.error())) co_return first;
  co_return co_await exchange(std::move(service), method, std::move(path), std::move(body));
}

// Path and body come by value, so the coroutine owns them while it waits to be awaited, and they
// come as results, so callers need not check them. The path is looked at first: its error wins
// when both are bad.
template <class T>
Pending<T> record_call(ServicePtr service, Method method, Path path, Body body = std::nullopt,
                       Resend resend = Resend::Never) {
  if (!path) co_return path.error();
  auto text = body_text(std::move(body));
  if (!text) co_return text.error();
  auto response = co_await exchange_for(std::move(service), method, std::move(*path), std::move(*text), resend);
  if (!response) co_return response.error();
  auto data = data_member(*response);
  if (!data) co_return data.error();
  auto record = read_data<T>(*data);
  // The service has answered by now, so a record that cannot be read does not mean that the change
  // was not made.
  if (!record) co_return CloudError::from_json(record.error());
  co_return std::move(*record);
}

Pending<void> unit_call(ServicePtr service, Method method, Path path, Body body = std::nullopt,
                        Resend resend = Resend::Never) {
  if (!path) co_return path.error();
  auto text = body_text(std::move(body));
  if (!text) co_return text.error();
  auto response = co_await exchange_for(std::move(service), method, std::move(*path), std::move(*text), resend);
  if (!response) co_return response.error();
  co_return no_data(*response);
}

std::string area_path(const AreaId& id) { return "/areas/" + id.to_string(); }

std::string room_path(const RoomKey& room) {
  return fmt::format("{}/rooms/{}", area_path(room.area_id), room.room_number);
}

// `kind` goes into the path as it is, so it must be a fixed word such as "exits"; free text
// belongs in with_segment, which encodes it.
std::string item_path(const AreaId& area, std::string_view kind, const boost::uuids::uuid& id) {
  return fmt::format("{}/{}/{}", area_path(area), kind, boost::uuids::to_string(id));
}

// `prefix` + "/" + the encoded text, or the refusal of the text.
Path with_segment(std::string prefix, std::string_view text) {
  // A refusal stays in the Path until record_call or unit_call returns it, so callers pass the
  // result on unchecked.
  auto segment = path_segment(text);
  if (!segment) return segment.error();
  return prefix + "/" + *segment;
}

}  // namespace

CloudMapper::CloudMapper(std::string_view base_url, api::CredentialSource credentials, http::HttpLimits limits,
                         http::HttpLimits area_limits)
    : service_(std::make_shared<MapService>(MapService{api::trim_base_url(base_url), api::versioned_http_client(),
                                                       std::move(credentials), limits, area_limits})) {}

// Like the other forwarding methods this is not a coroutine: the body is written before the
// pending call is returned, so that call needs no reference to `request`.
Pending<map::Area> CloudMapper::create_area(CreateAreaRequest request) {
  return record_call<map::Area>(service_, Method::Post, "/areas", create_area_body(request));
}

Pending<std::vector<map::Area>> CloudMapper::list_areas() {
  return record_call<std::vector<map::Area>>(service_, Method::Get, "/areas");
}

// Written out because record_call has no way to ask for AnswerSize::AreaDocument. As a coroutine
// it reads `service_` when first awaited, so the mapper must still exist then, as for sync_state
// and viewer_identity; the forwarding methods copy `service_` at the call.
Pending<map::AreaWithDetails> CloudMapper::get_area(AreaId id) {
  auto response = co_await exchange(service_, Method::Get, area_path(id), std::nullopt, AnswerSize::AreaDocument);
  if (!response) co_return response.error();
  co_return data_record<map::AreaWithDetails>(*response);
}

// The optional is filled on every success, also for a list without rows; a failure comes back as
// an error, not as an empty optional.
Pending<std::optional<SyncRows>> CloudMapper::sync_state() {
  auto rows = co_await record_call<SyncRows>(service_, Method::Get, "/sync");
  if (!rows) co_return rows.error();
  co_return std::optional<SyncRows>(std::move(*rows));
}

Pending<std::optional<boost::uuids::uuid>> CloudMapper::viewer_identity() {
  auto id = co_await record_call<boost::uuids::uuid>(service_, Method::Get, "/me");
  if (!id) co_return id.error();
  co_return std::optional<boost::uuids::uuid>(*id);
}

Pending<void> CloudMapper::update_area(AreaId id, AreaUpdates updates) {
  return unit_call(service_, Method::Put, area_path(id), area_updates_body(updates));
}

Pending<void> CloudMapper::delete_area(AreaId id) { return unit_call(service_, Method::Delete, area_path(id)); }

Pending<std::vector<map::AtlasListItem>> CloudMapper::list_atlases() {
  return record_call<std::vector<map::AtlasListItem>>(service_, Method::Get, "/atlases");
}

Pending<map::Atlas> CloudMapper::create_atlas(std::string name) {
  return record_call<map::Atlas>(service_, Method::Post, "/atlases", name_body(name));
}

Pending<map::Atlas> CloudMapper::rename_atlas(AtlasId id, std::string name) {
  return record_call<map::Atlas>(service_, Method::Patch, "/atlases/" + id.to_string(), name_body(name));
}

Pending<void> CloudMapper::delete_atlas(AtlasId id) {
  return unit_call(service_, Method::Delete, "/atlases/" + id.to_string());
}

Pending<void> CloudMapper::set_area_property(AreaId id, std::string name, std::string value) {
  return unit_call(service_, Method::Put, with_segment(area_path(id) + "/properties", name), value_body(value));
}

Pending<void> CloudMapper::delete_area_property(AreaId id, std::string name) {
  return unit_call(service_, Method::Delete, with_segment(area_path(id) + "/properties", name));
}

// The service takes a room's upsert without the "rooms" segment.
Pending<map::Room> CloudMapper::update_room(RoomKey room, map::RoomUpdates updates) {
  // Room 7 gives the area's path followed by /7, so room_path, which would put /rooms before it,
  // does not fit here.
  return record_call<map::Room>(service_, Method::Put,
                                fmt::format("{}/{}", area_path(room.area_id), room.room_number),
                                room_updates_body(updates), Resend::OnceUnanswered);
}

Pending<void> CloudMapper::delete_room(RoomKey room) { return unit_call(service_, Method::Delete, room_path(room)); }

Pending<void> CloudMapper::set_room_property(RoomKey room, std::string name, std::string value) {
  return unit_call(service_, Method::Put, with_segment(room_path(room) + "/properties", name), value_body(value));
}

Pending<void> CloudMapper::delete_room_property(RoomKey room, std::string name) {
  return unit_call(service_, Method::Delete, with_segment(room_path(room) + "/properties", name));
}

Pending<void> CloudMapper::add_room_tag(RoomKey room, std::string tag) {
  // The tag itself is in the path, so the body is just an empty JSON object.
  return unit_call(service_, Method::Put, with_segment(room_path(room) + "/tags", tag), Result<std::string>("{}"));
}

Pending<void> CloudMapper::remove_room_tag(RoomKey room, std::string tag) {
  return unit_call(service_, Method::Delete, with_segment(room_path(room) + "/tags", tag));
}

// Left at Resend::Never, like the other creations: when the answer is lost the exit may already be
// stored, and a second POST could make another.
Pending<map::Exit> CloudMapper::create_room_exit(RoomKey room, map::ExitArgs args) {
  return record_call<map::Exit>(service_, Method::Post, room_path(room) + "/exits", exit_args_body(args));
}

Pending<void> CloudMapper::update_exit(AreaId area, boost::uuids::uuid exit, map::ExitUpdates updates) {
  return unit_call(service_, Method::Put, item_path(area, "exits", exit), exit_updates_body(updates),
                   Resend::OnceUnanswered);
}

Pending<void> CloudMapper::delete_exit(AreaId area, boost::uuids::uuid exit) {
  return unit_call(service_, Method::Delete, item_path(area, "exits", exit));
}

Pending<map::Label> CloudMapper::create_label(AreaId area, map::LabelArgs args) {
  return record_call<map::Label>(service_, Method::Post, area_path(area) + "/labels", label_args_body(args));
}

Pending<void> CloudMapper::update_label(AreaId area, boost::uuids::uuid label, map::LabelUpdates updates) {
  // Label and shape patches come from map's own writers; a writer's failure becomes InvalidInput
  // in body_text.
  return unit_call(service_, Method::Put, item_path(area, "labels", label), map::write_label_updates(updates),
                   Resend::OnceUnanswered);
}

Pending<void> CloudMapper::delete_label(AreaId area, boost::uuids::uuid label) {
  return unit_call(service_, Method::Delete, item_path(area, "labels", label));
}

Pending<map::Shape> CloudMapper::create_shape(AreaId area, map::ShapeArgs args) {
  return record_call<map::Shape>(service_, Method::Post, area_path(area) + "/shapes", shape_args_body(args));
}

Pending<void> CloudMapper::update_shape(AreaId area, boost::uuids::uuid shape, map::ShapeUpdates updates) {
  return unit_call(service_, Method::Put, item_path(area, "shapes", shape), map::write_shape_updates(updates),
                   Resend::OnceUnanswered);
}

// Not resent, as with the other deletes: a lost answer is returned as an error although the shape
// may be gone.
Pending<void> CloudMapper::delete_shape(AreaId area, boost::uuids::uuid shape) {
  return unit_call(service_, Method::Delete, item_path(area, "shapes", shape));
}

}  // namespace korvel::cloud::maps
