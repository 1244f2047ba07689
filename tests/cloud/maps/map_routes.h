/*
 * Pairs operations on a mapper with the request text expected from them, built from fixed ids and
 * sample arguments. Each case holds a callable that runs its operation to the end and reduces the
 * result to a status, so operations with different result types fit in one vector. A test walks
 * route_cases(), runs a case and compares what the server recorded with the method, target and
 * body beside it. The bodies are compared as text, so key order, number format and the choice
 * between a null and a missing key all count.
 */
#pragma once

// Every route of the cloud map back-end as a table: the operation with its
// arguments, and the request it must make.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cloud/map/uuid_text.h"
#include "cloud/maps/cloud_mapper.h"
#include "cloud/run_awaitable.h"

namespace korvel::cloud::maps::routes {

using test::run_awaitable;

// Read from upper-case text: paths must still carry the lower-case form.
inline const map::AreaId kArea{map::parse_uuid_text("0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9").value()};
// Written out rather than formatted from kArea, so paths are checked against independent text:
// 0A1B2C3D has to come out as 0a1b2c3d.
inline const std::string kAreaText = "0a1b2c3d-4e5f-4061-8273-94a5b6c7d8e9";
inline const map::AtlasId kAtlas{map::parse_uuid_text("11111111-2222-4333-8444-555555555555").value()};
inline const std::string kAtlasText = "11111111-2222-4333-8444-555555555555";
inline const boost::uuids::uuid kItem = map::parse_uuid_text("99999999-8888-4777-8666-555555555555").value();
inline const std::string kItemText = "99999999-8888-4777-8666-555555555555";

inline api::Credential token(std::string text) { return api::Credential{api::CredentialKind::Session, std::move(text)}; }

// Runs an operation to its end; only whether and how it failed is kept.
using Call = std::function<CloudStatus(CloudMapper&)>;

// The caller has to name T, since it cannot be deduced from a lambda passed where a std::function
// is expected.
template <class T>
Call call(std::function<backends::Pending<T>(CloudMapper&)> operation) {
  // The operation is copied into the returned function, because the parameter is gone by the time
  // a case runs. The mapper is taken by reference and has to live until run_awaitable() returns.
  return [operation](CloudMapper& m) -> CloudStatus {
    auto result = run_awaitable(operation(m));
    // The value is dropped without being read, which lets one body serve void and the other result
    // types. The error is passed on, so a test can still ask for its kind, such as NotSignedIn.
    if (!result) return result.error();
    return {};
  };
}

// The table fills these fields by position, so their order matters. The target is what follows the
// base URL, percent-encoding included.
struct RouteCase {
  std::string name;
  Call run;
  std::string method;
  std::string target;
  // A body of "{}" is two characters long and differs from an empty optional: an area change of
  // nothing still sends "{}", while the GET and DELETE cases send no body.
  std::optional<std::string> body;  // none: no body at all
};

// The field has three states: left alone, the key is missing from the body; clear() sends
// "external_id":null; set("r1") sends "external_id":"r1".
inline map::RoomUpdates external_id(map::ExternalIdChange change) {
  map::RoomUpdates updates;
  updates.external_id = std::move(change);
  return updates;
}

inline std::vector<RouteCase> route_cases() {
  const std::string area = "/areas/" + kAreaText;
  backends::AreaUpdates rename{.name = "Cellar", .atlas_id = std::nullopt};
  // Here atlas_id is set but holds an empty optional, which sends {"atlas_id":null} and takes the
  // area out of its atlas. In rename the outer optional is empty, so the key is left out and the
  // body is {"name":"Cellar"}.
  backends::AreaUpdates move_out{.name = std::nullopt, .atlas_id = std::optional<map::AtlasId>{}};
  backends::AreaUpdates both{.name = "Cellar", .atlas_id = std::optional<map::AtlasId>{kAtlas}};
  // While unset, style, is_secret and clear_to are left out of an exit update, unlike the keys in
  // exit_nulls, which go out as null. An is_secret of false counts as set and is sent.
  map::ExitUpdates style_only;
  style_only.style = map::ExitStyle::Dashed;
  map::ExitUpdates clear_to;
  clear_to.clear_to = true;
  clear_to.is_secret = false;
  map::LabelArgs label;
  label.x = 1.5F;
  // The float nearest 0.1 prints as 0.10000000149011612 once widened to double; the body must say
  // 0.1, so the number has to be written at float precision.
  label.width = 0.1F;
  label.horizontal_alignment = map::HorizontalAlignment::Right;
  label.vertical_alignment = map::VerticalAlignment::Bottom;
  label.text = "Say \"hi\"\\\n";
  label.color = "#fff";
  label.font_size = 12;
  label.font_weight = 700;
  map::LabelUpdates label_text;
  label_text.text = "Gate";
  map::ShapeArgs shape;
  shape.shape_type = map::ShapeType::RoundedRectangle;
  shape.border_radius = 4.0F;
  shape.background_color = "red";
  shape.is_secret = true;
  map::ShapeUpdates radius;
  // A create sends this field as "border_radius", an update as "radius". An update also leaves the
  // key out when it is unset, where keys such as level go out as null.
  radius.border_radius = 2.5F;
  map::RoomUpdates placed;
  placed.title = "Hall";
  // A whole-number float keeps its fraction in the body, -2.0, while the integer level is sent as
  // 3.
  placed.x = -2.0F;
  placed.level = 3;
  placed.is_secret = true;
  // A negative room number goes into the path with its sign. The update route is area + "/-3", but
  // the delete route is area + "/rooms/-3".
  const map::RoomKey room{kArea, -3};
  const map::RoomKey five{kArea, 5};
  // The keys a room update sends even when unset, in the order of the body. The keys external_id
  // and is_secret are not among them, because they appear only once set.
  const std::string nulls6 = R"("title":null,"description":null,"level":null,"x":null,"y":null,"color":null)";
  // These ten keys open an exit update in this order, and the cases append the rest: "style", when
  // given, comes before "color":null.
  const std::string exit_nulls =
      R"("from_direction":null,"to_area_id":null,"to_room_number":null,"to_direction":null,"path":null,)"
      R"("is_hidden":null,"is_closed":null,"is_locked":null,"weight":null,"command":null)";
  return {
      {"list areas", call<std::vector<map::Area>>([](auto& m) { return m.list_areas(); }), "GET", "/areas", {}},
      {"sync rows", call<std::optional<SyncRows>>([](auto& m) { return m.sync_state(); }), "GET", "/sync", {}},
      {"viewer", call<std::optional<boost::uuids::uuid>>([](auto& m) { return m.viewer_identity(); }), "GET", "/me",
       {}},
      {"fetch area", call<map::AreaWithDetails>([](auto& m) { return m.get_area(kArea); }), "GET", area, {}},
      {"create area", call<map::Area>([](auto& m) { return m.create_area({"Cellar", std::nullopt, false}); }), "POST",
       "/areas", R"({"name":"Cellar","atlas_id":null})"},
      {"create session-only area in atlas",
       call<map::Area>([](auto& m) { return m.create_area({"C\"\\\x01", kAtlas, true}); }), "POST", "/areas",
       R"({"name":"C\"\\\u0001","atlas_id":")" + kAtlasText + R"("})"},
      {"rename area", call<void>([=](auto& m) { return m.update_area(kArea, rename); }), "PUT", area,
       R"({"name":"Cellar"})"},
      {"area out of its atlas", call<void>([=](auto& m) { return m.update_area(kArea, move_out); }), "PUT", area,
       R"({"atlas_id":null})"},
      {"area renamed and moved", call<void>([=](auto& m) { return m.update_area(kArea, both); }), "PUT", area,
       R"({"name":"Cellar","atlas_id":")" + kAtlasText + R"("})"},
      {"area change of nothing", call<void>([](auto& m) { return m.update_area(kArea, {}); }), "PUT", area, "{}"},
      {"move into atlas", call<void>([](auto& m) { return m.move_area_to_atlas(kArea, kAtlas); }), "PUT", area,
       R"({"atlas_id":")" + kAtlasText + R"("})"},
      {"delete area", call<void>([](auto& m) { return m.delete_area(kArea); }), "DELETE", area, {}},
      {"list atlases", call<std::vector<map::AtlasListItem>>([](auto& m) { return m.list_atlases(); }), "GET",
       "/atlases", {}},
      {"create atlas", call<map::Atlas>([](auto& m) { return m.create_atlas("  Maps"); }), "POST", "/atlases",
       R"({"name":"  Maps"})"},
      {"create atlas, local flag ignored", call<map::Atlas>([](auto& m) { return m.create_atlas_in("M", true); }),
       "POST", "/atlases", R"({"name":"M"})"},
      {"rename atlas", call<map::Atlas>([](auto& m) { return m.rename_atlas(kAtlas, "New"); }), "PATCH",
       "/atlases/" + kAtlasText, R"({"name":"New"})"},
      {"delete atlas", call<void>([](auto& m) { return m.delete_atlas(kAtlas); }), "DELETE",
       "/atlases/" + kAtlasText, {}},
      {"empty room patch", call<map::Room>([=](auto& m) { return m.update_room(room, {}); }), "PUT", area + "/-3",
       "{" + nulls6 + "}"},
      {"room patch", call<map::Room>([=](auto& m) { return m.update_room(room, placed); }), "PUT", area + "/-3",
       R"({"title":"Hall","description":null,"level":3,"x":-2.0,"y":null,"color":null,"is_secret":true})"},
      {"room external id cleared",
       call<map::Room>([=](auto& m) { return m.update_room(room, external_id(map::ExternalIdChange::clear())); }),
       "PUT", area + "/-3", "{" + nulls6 + R"(,"external_id":null})"},
      {"room external id set",
       call<map::Room>([=](auto& m) { return m.update_room(room, external_id(map::ExternalIdChange::set("r1"))); }),
       "PUT", area + "/-3", "{" + nulls6 + R"(,"external_id":"r1"})"},
      {"delete room", call<void>([=](auto& m) { return m.delete_room(room); }), "DELETE", area + "/rooms/-3", {}},
      {"tag a room", call<void>([=](auto& m) { return m.add_room_tag(five, "dark room/north?"); }), "PUT",
       area + "/rooms/5/tags/dark%20room%2Fnorth%3F", "{}"},
      {"plain tag", call<void>([=](auto& m) { return m.add_room_tag(five, "Shop"); }), "PUT",
       area + "/rooms/5/tags/Shop", "{}"},
      {"untag a room", call<void>([=](auto& m) { return m.remove_room_tag(five, "north side"); }), "DELETE",
       area + "/rooms/5/tags/north%20side", {}},
      {"area property", call<void>([](auto& m) { return m.set_area_property(kArea, "a/b", "v"); }), "PUT",
       area + "/properties/a%2Fb", R"({"value":"v"})"},
      {"non-ASCII area property", call<void>([](auto& m) { return m.set_area_property(kArea, "é#%", "v"); }), "PUT",
       area + "/properties/%C3%A9%23%25", R"({"value":"v"})"},
      {"room property, empty value", call<void>([=](auto& m) { return m.set_room_property(five, "note", ""); }),
       "PUT", area + "/rooms/5/properties/note", R"({"value":""})"},
      {"delete area property", call<void>([](auto& m) { return m.delete_area_property(kArea, "a b"); }), "DELETE",
       area + "/properties/a%20b", {}},
      {"delete room property", call<void>([=](auto& m) { return m.delete_room_property(five, "x"); }), "DELETE",
       area + "/rooms/5/properties/x", {}},
      {"bare exit", call<map::Exit>([=](auto& m) { return m.create_room_exit(five, {}); }), "POST",
       area + "/rooms/5/exits",
       R"({"from_direction":"North","to_area_id":null,"to_room_number":null,"to_direction":null,"path":null,)"
       R"("is_hidden":false,"is_closed":false,"is_locked":false,"weight":1.0,"command":null})"},
      {"full exit",
       call<map::Exit>([=](auto& m) {
         // The bare exit above shows the defaults: from_direction North, weight 1.0 and the three
         // flags false. Here is_hidden and is_closed are left unset and still go out as false.
         map::ExitArgs a;
         a.from_direction = map::ExitDirection::Northeast;
         a.to_area_id = kArea;
         a.to_room_number = -1;
         a.to_direction = map::ExitDirection::In;
         a.path = "p";
         a.is_locked = true;
         a.weight = 0.1F;
         a.command = "open gate";
         a.style = map::ExitStyle::Stub;
         // An explicit false is sent, whereas the bare exit, which leaves this unset, has no
         // is_secret key at all.
         a.is_secret = false;
         return m.create_room_exit(five, a);
       }),
       "POST", area + "/rooms/5/exits",
       R"({"from_direction":"Northeast","to_area_id":")" + kAreaText +
           R"(","to_room_number":-1,"to_direction":"In","path":"p","is_hidden":false,"is_closed":false,)"
           R"("is_locked":true,"weight":0.1,"command":"open gate","style":"Stub","is_secret":false})"},
      {"exit style only", call<void>([=](auto& m) { return m.update_exit(kArea, kItem, style_only); }), "PUT",
       area + "/exits/" + kItemText, "{" + exit_nulls + R"(,"style":"Dashed","color":null})"},
      {"exit destination cleared", call<void>([=](auto& m) { return m.update_exit(kArea, kItem, clear_to); }), "PUT",
       area + "/exits/" + kItemText, "{" + exit_nulls + R"(,"color":null,"is_secret":false,"clear_to":true})"},
      {"delete exit", call<void>([](auto& m) { return m.delete_exit(kArea, kItem); }), "DELETE",
       area + "/exits/" + kItemText, {}},
      {"create label", call<map::Label>([=](auto& m) { return m.create_label(kArea, label); }), "POST",
       area + "/labels",
       R"({"level":0,"x":1.5,"y":0.0,"width":0.1,"height":0.0,"horizontal_alignment":"Right",)"
       R"("vertical_alignment":"Bottom","text":"Say \"hi\"\\\n","color":"#fff","background_color":null,)"
       R"("font_size":12,"font_weight":700})"},
      {"label text only", call<void>([=](auto& m) { return m.update_label(kArea, kItem, label_text); }), "PUT",
       area + "/labels/" + kItemText,
       R"({"level":null,"x":null,"y":null,"width":null,"height":null,"horizontal_alignment":null,)"
       R"("vertical_alignment":null,"text":"Gate","color":null,"background_color":null,"font_size":null,)"
       R"("font_weight":null})"},
      {"delete label", call<void>([](auto& m) { return m.delete_label(kArea, kItem); }), "DELETE",
       area + "/labels/" + kItemText, {}},
      {"create shape", call<map::Shape>([=](auto& m) { return m.create_shape(kArea, shape); }), "POST",
       area + "/shapes",
       R"({"level":0,"x":0.0,"y":0.0,"width":0.0,"height":0.0,"background_color":"red","stroke_color":null,)"
       R"("shape_type":"RoundedRectangle","border_radius":4.0,"stroke_width":null,"is_secret":true})"},
      {"shape radius only", call<void>([=](auto& m) { return m.update_shape(kArea, kItem, radius); }), "PUT",
       area + "/shapes/" + kItemText,
       R"({"level":null,"x":null,"y":null,"width":null,"height":null,"background_color":null,)"
       R"("stroke_color":null,"shape_type":null,"radius":2.5,"stroke_width":null})"},
      {"shape patch of nothing", call<void>([](auto& m) { return m.update_shape(kArea, kItem, {}); }), "PUT",
       area + "/shapes/" + kItemText,
       R"({"level":null,"x":null,"y":null,"width":null,"height":null,"background_color":null,)"
       R"("stroke_color":null,"shape_type":null,"stroke_width":null})"},
      {"delete shape", call<void>([](auto& m) { return m.delete_shape(kArea, kItem); }), "DELETE",
       area + "/shapes/" + kItemText, {}},
  };
}

}  // namespace korvel::cloud::maps::routes
