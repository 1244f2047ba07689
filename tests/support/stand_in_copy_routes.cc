// The stand-in's copies: a new area, the caller's, made from an area as the
// caller sees it (secret parts they were not granted are not copied), and a
// new atlas of copies of an atlas's areas. An atlas copy reports the new
// areas as "copied" and the source areas without can_copy as "skipped".
// Both want a JSON object body, {} at the least.

#include <algorithm>

#include <nlohmann/json.hpp>

#include "cloud/map/map_json.h"
#include "cloud/map/uuid_text.h"
#include "support/cloud_map_service.h"
#include "support/cloud_replies.h"
#include "support/stand_in_sharing.h"

namespace korvel::test {

namespace {

// Returns nullopt both for an absent member, which is allowed, and for one of the wrong type. Only
// the second fills `refusal`, so callers must check it before using a default. A JSON null counts
// as the wrong type.
std::optional<std::string> text_member(const StandInJson& body, const char* key, HttpReply& refusal) {
  if (!body.contains(key)) return std::nullopt;
  if (!body[key].is_string()) {
    refusal = error_reply(422, fmt::format("{} must be text", key));
    return std::nullopt;
  }
  return body[key].get<std::string>();
}

// A copy of `source` as `access` sees it, for `account`; its identifier.
map::AreaId copy_one(CloudMapService& maps, const map::AreaWithDetails& source, const map::AreaAccess& access,
                     const boost::uuids::uuid& account, std::string name, std::optional<map::AtlasId> atlas) {
  // The view made for `access` is the starting point, not `source`, as this is what keeps secret
  // parts out of the copy. `access` must be one the caller really holds, since the result is
  // dereferenced unchecked.
  map::AreaWithDetails copy = *maps.view(source.area.id, access);
  copy.area.user_id = account;
  copy.area.atlas_id = atlas;
  copy.area.atlas_name.reset();
  copy.area.name = std::move(name);
  // The copy starts its own revisions and remembers the source's: copying an area at revision 7
  // gives rev 1 and copied_from_rev 7.
  copy.area.rev = 1;
  map::AreaAccess own;
  own.is_owner = own.can_edit = own.can_reshare = own.can_copy = own.can_admin = own.include_secrets = true;
  copy.area.access = own;
  copy.area.owner_nickname.reset();
  copy.area.copied_from_area_id = source.area.id;
  copy.area.copied_from_rev = source.area.rev;
  copy.area.copied_at = std::chrono::time_point_cast<map::UtcTime::duration>(std::chrono::system_clock::now());
  // Copies of copies share one family: if B is copied from A, B gets A's identifier as its token,
  // and C copied from B gets that same token.
  copy.area.family_token = source.area.family_token.value_or(source.area.id.to_string());
  return maps.insert_area(std::move(copy));
}

HttpReply copy_area(StandInRequest& r, CloudMapService& maps) {
  const auto body = r.body();
  if (!body) return error_reply(400, "a JSON object is required");
  HttpReply refusal;
  // Status 0 marks "no refusal yet"; text_member sets 422 on a bad member.
  refusal.status = 0;
  const auto name = text_member(*body, "name", refusal);
  const auto atlas_text = text_member(*body, "atlas_id", refusal);
  if (refusal.status != 0) return refusal;
  const auto id = map::parse_uuid_text(r.parts[1]);
  const auto source = id ? maps.area(map::AreaId{*id}) : std::nullopt;
  const auto access = source ? stand_in_area_access(r.state, source->area, r.caller->account) : std::nullopt;
  // An area the caller cannot see gets the same 404 as one that does not exist. 403 is for an area
  // they can see but not copy.
  if (!access) return error_reply(404, "not found");
  if (!access->can_copy) return error_reply(403, "copying this area is not allowed");
  // value() throws on failure, so account identifiers must be UUID text.
  const boost::uuids::uuid account = map::parse_uuid_text(r.caller->account).value();
  std::optional<map::AtlasId> into;
  if (atlas_text) {
    const auto atlas = map::parse_uuid_text(*atlas_text);
    const auto atlases = maps.atlases();
    // The target must be the caller's own atlas; another user's gets the same 404 as an unknown
    // one.
    if (!atlas || std::ranges::none_of(
                      atlases, [&](const map::Atlas& a) { return a.id.value == *atlas && a.user_id == account; })) {
      return error_reply(404, "no such atlas of yours");
    }
    into = map::AtlasId{*atlas};
  }
  // Without a name in the body, "Cave" becomes "Cave (copy)".
  const map::AreaId made =
      copy_one(maps, *source, *access, account, name.value_or(source->area.name + " (copy)"), into);
  // Reads the area back from the service, so the reply shows it as stored, with its new
  // identifier.
  auto text = map::write_json(maps.area(made)->area, map::JsonLayout::Compact);
  return envelope(201, text ? StandInJson::parse(*text) : StandInJson());
}

HttpReply copy_atlas(StandInRequest& r, CloudMapService& maps) {
  const auto body = r.body();
  if (!body) return error_reply(400, "a JSON object is required");
  HttpReply refusal;
  refusal.status = 0;
  const auto name = text_member(*body, "name", refusal);
  if (refusal.status != 0) return refusal;
  const auto id = map::parse_uuid_text(r.parts[1]);
  const auto atlases = maps.atlases();
  // `source` points into `atlases`, so that list must stay alive and unchanged to the end. An
  // identifier that does not parse matches no atlas.
  const auto source = std::ranges::find_if(atlases, [&](const map::Atlas& a) { return id && a.id.value == *id; });
  if (source == atlases.end()) return error_reply(404, "not found");
  std::vector<std::pair<map::AreaWithDetails, std::optional<map::AreaAccess>>> held;
  for (map::AreaWithDetails& area : maps.areas()) {
    if (area.area.atlas_id != source->id) continue;
    auto access = stand_in_area_access(r.state, area.area, r.caller->account);
    if (access) held.emplace_back(std::move(area), access);
  }
  // The atlas is visible to its owner, or to a caller who has access to at least one of its areas.
  // An owner may thus copy an empty atlas.
  if (held.empty() && source->user_id != map::parse_uuid_text(r.caller->account).value()) {
    return error_reply(404, "not found");
  }
  const boost::uuids::uuid account = map::parse_uuid_text(r.caller->account).value();
  map::Atlas atlas;
  atlas.user_id = account;
  atlas.name = name.value_or(source->name + " (copy)");
  // Inserted before its areas, because each copy carries the new atlas's identifier.
  const map::AtlasId made = maps.insert_atlas(atlas);
  StandInJson copied = StandInJson::array();
  StandInJson skipped = StandInJson::array();
  for (const auto& [area, access] : held) {
    // Areas the caller cannot see never reach this loop and are not reported. Of three areas, one
    // hidden and one without can_copy, the report has one copied and one skipped. The answer is
    // 201 even if all were skipped.
    if (!access->can_copy) {
      skipped.push_back(area.area.id.to_string());
      continue;
    }
    // Inside the new atlas the areas keep their names, without " (copy)".
    copied.push_back(copy_one(maps, area, *access, account, area.area.name, made).to_string());
  }
  StandInJson report = StandInJson::object();
  report["atlas_id"] = made.to_string();
  report["name"] = atlas.name;
  report["copied"] = std::move(copied);
  report["skipped"] = std::move(skipped);
  return envelope(201, std::move(report));
}

}  // namespace

StandInGroup stand_in_copy_routes(std::shared_ptr<CloudMapService> maps) {
  // The group and both handlers share ownership of the service, so it lives as long as the routes
  // do.
  return [maps = std::move(maps)](StandInContext& context) {
    context.routes.add("POST", "/areas/{}/copy", StandInAccess::Bearer,
                       [maps](StandInRequest& r) { return copy_area(r, *maps); });
    context.routes.add("POST", "/atlases/{}/copy", StandInAccess::Bearer,
                       [maps](StandInRequest& r) { return copy_atlas(r, *maps); });
  };
}

}  // namespace korvel::test
