// The stand-in's ownership transfers: the owner offers an area or an atlas
// to another account; on acceptance the recipient owns it (an area leaves
// its folder unless an atlas of the recipient's is named) and the offering
// account keeps admin rights through a grant the new owner can revoke.
// Decline and cancel take no body: one sent is refused, as is a missing
// acceptance body.

#include <algorithm>

#include <nlohmann/json.hpp>

#include "cloud/map/uuid_text.h"
#include "support/cloud_map_service.h"
#include "support/cloud_replies.h"
#include "support/stand_in_sharing.h"

namespace korvel::test {

namespace {

constexpr const char* kTransfers = "transfers";

// Gives the parser's result as a std::optional. For ids sent by a client, offer and accept turn
// nullopt into a 404, so a malformed id looks the same as an unknown one.
std::optional<boost::uuids::uuid> uuid_of(const std::string& text) {
  auto id = map::parse_uuid_text(text);
  return id ? std::optional(*id) : std::nullopt;
}

std::string owner_text(const std::optional<boost::uuids::uuid>& user) { return user ? map::uuid_text(*user) : ""; }

// Filters the stored transfers down to those with the caller on the side the query names. Status
// is not looked at, so answered transfers are listed along with pending ones.
HttpReply list(StandInRequest& r) {
  const std::string direction = stand_in_query(r.http, "direction").value_or("");
  if (direction != "received" && direction != "offered")
    return error_reply(400, "direction must be received or offered");
  const char* who = direction == "received" ? "to_user_id" : "from_user_id";
  StandInJson out = StandInJson::array();
  for (const StandInJson& t : stand_in_list(r.state, kTransfers)) {
    if (t[who] == r.caller->account) out.push_back(t);
  }
  return envelope(200, std::move(out));
}

// Serves both offer routes, with `atlas` choosing where the subject is looked up. The record is
// filled in while the checks run and is stored only after the last of them, so a refused offer
// leaves no transfer behind.
HttpReply offer(StandInRequest& r, CloudMapService& maps, bool atlas) {
  const auto body = r.body();
  // The size check makes to_user_id the one key allowed: a body that also holds "name" gets 422
  // even when the user id is good.
  if (!body || body->size() != 1 || !body->contains("to_user_id") || !(*body)["to_user_id"].is_string()) {
    return error_reply(422, "to_user_id is required");
  }
  const std::string to = (*body)["to_user_id"].get<std::string>();
  const auto id = uuid_of(r.parts[1]);
  if (!id) return error_reply(404, "not found");
  StandInJson t = StandInJson::object();
  t["id"] = r.state.new_id();
  t["subject_kind"] = atlas ? "atlas" : "area";
  std::string owner;
  if (atlas) {
    // Kept in a local because `it` points into it until the fields below are copied.
    const auto atlases = maps.atlases();
    const auto it = std::ranges::find_if(atlases, [&](const map::Atlas& a) { return a.id.value == *id; });
    if (it == atlases.end()) return error_reply(404, "not found");
    owner = owner_text(it->user_id);
    // One of area_id and atlas_id is text and the other null. accept tells the kind of subject
    // from this, and keep_admin copies both into the grant.
    t["area_id"] = nullptr;
    t["atlas_id"] = it->id.to_string();
    t["subject_name"] = it->name;
  } else {
    const auto area = maps.area(map::AreaId{*id});
    // An area the caller has no access to is answered like a missing one. A caller with access who
    // is not the owner gets as far as the 403 below.
    if (!area || !stand_in_area_access(r.state, area->area, r.caller->account)) return error_reply(404, "not found");
    owner = owner_text(area->area.user_id);
    t["area_id"] = area->area.id.to_string();
    t["atlas_id"] = nullptr;
    t["subject_name"] = area->area.name;
  }
  // Ownership is settled before the recipient is looked up, so a caller who is not the owner gets
  // 403 whether or not that account exists.
  if (owner != r.caller->account) return error_reply(403, "only the owner transfers it");
  if (!stand_in_has_account(r.state, to)) return error_reply(404, "no such user");
  if (to == r.caller->account) return error_reply(422, "cannot transfer to yourself");
  t["from_user_id"] = r.caller->account;
  t["to_user_id"] = to;
  t["status"] = "pending";
  t["created_at"] = stand_in_now();
  t["responded_at"] = nullptr;
  t["expires_at"] = stand_in_time(std::chrono::system_clock::now() + std::chrono::days(7));
  t["from_nickname"] = stand_in_nickname(r.state, r.caller->account);
  t["to_nickname"] = stand_in_nickname(r.state, to);
  StandInJson all = stand_in_list(r.state, kTransfers);
  // Copied rather than moved, since the reply still needs the record.
  all.push_back(t);
  store_stand_in_list(r.state, kTransfers, all);
  return envelope(201, std::move(t));
}

// The pending transfer of the path, when `role` of it is the caller.
StandInJson* pending(StandInRequest& r, StandInJson& all, const char* role, HttpReply& refusal) {
  const auto it = std::ranges::find_if(all, [&](const StandInJson& t) { return t["id"] == r.parts[1]; });
  // The wrong party gets the same 404 as an unknown id: an offering account that tries to accept
  // its own offer is told "not found", not that it has the wrong role.
  if (it == all.end() || (*it)[role] != r.caller->account) {
    refusal = error_reply(404, "not found");
    return nullptr;
  }
  // An answer is final: once the status is accepted, declined or cancelled, a further answer gets
  // 409.
  if ((*it)["status"] != "pending") {
    refusal = error_reply(409, "transfer already answered");
    return nullptr;
  }
  // Points into the caller's `all`, so the caller can edit the transfer in place and then store
  // `all`. Adding to or removing from `all` before that could leave the pointer dangling.
  return &*it;
}

// Writes the grant as if the new owner had given it to the former one. The grant list is rebuilt
// and stored whole.
void keep_admin(StandInState& state, const StandInJson& t, const std::string& new_owner) {
  StandInJson grant = StandInJson::object();
  grant["id"] = state.new_id();
  grant["owner_id"] = new_owner;
  grant["grantor_id"] = new_owner;
  grant["grantee_id"] = t["from_user_id"];
  grant["area_id"] = t["area_id"];
  grant["atlas_id"] = t["atlas_id"];
  for (const char* flag : {"can_edit", "can_reshare", "can_copy", "include_secrets", "can_admin"}) grant[flag] = true;
  grant["parent_grant_id"] = nullptr;
  grant["created_at"] = grant["updated_at"] = stand_in_now();
  grant["grantor_nickname"] = grant["owner_nickname"] = stand_in_nickname(state, new_owner);
  // The new owner's own grants on it are no longer needed.
  StandInJson kept = StandInJson::array();
  for (const StandInJson& g : stand_in_grants(state)) {
    // A grant is dropped only when all three fields match. For an area transfer the atlas_id of
    // both must be null, and JSON null equals null, so the new owner's grants on other areas or on
    // atlases stay.
    if (g["grantee_id"] != new_owner || g["area_id"] != t["area_id"] || g["atlas_id"] != t["atlas_id"])
      kept.push_back(g);
  }
  kept.push_back(std::move(grant));
  store_stand_in_grants(state, kept);
}

// The refusals all come before the first change to the maps, so a refused acceptance alters
// neither ownership nor the transfer.
HttpReply accept(StandInRequest& r, CloudMapService& maps) {
  const auto body = r.body();
  if (!body) return error_reply(400, "a JSON object is required");
  for (const char* key : {"name", "atlas_id"}) {
    // Both keys may be left out, but one that is present must be text: {"atlas_id": null} gets 422
    // rather than counting as absent.
    if (body->contains(key) && !(*body)[key].is_string()) return error_reply(422, fmt::format("{} must be text", key));
  }
  StandInJson all = stand_in_list(r.state, kTransfers);
  HttpReply refusal;
  StandInJson* t = pending(r, all, "to_user_id", refusal);
  if (t == nullptr) return refusal;
  const boost::uuids::uuid to = *uuid_of(r.caller->account);
  std::optional<map::AtlasId> into;
  if (body->contains("atlas_id")) {
    const auto id = uuid_of((*body)["atlas_id"].get<std::string>());
    const auto atlases = maps.atlases();
    // A malformed id, an unknown atlas and another account's atlas get the same 404.
    if (!id ||
        std::ranges::none_of(atlases, [&](const map::Atlas& a) { return a.id.value == *id && a.user_id == to; })) {
      return error_reply(404, "no such atlas of yours");
    }
    into = map::AtlasId{*id};
  }
  const std::optional<std::string> name =
      body->contains("name") ? std::optional((*body)["name"].get<std::string>()) : std::nullopt;
  if ((*t)["area_id"].is_string()) {
    const map::AreaId area{*uuid_of((*t)["area_id"].get<std::string>())};
    maps.change_area(area, [&](map::AreaWithDetails& a) {
      a.area.user_id = to;
      // Assigned even when `into` is empty; that is what takes the area out of its former atlas.
      a.area.atlas_id = into;
      if (name) a.area.name = *name;
    });
  } else {
    const map::AtlasId atlas{*uuid_of((*t)["atlas_id"].get<std::string>())};
    maps.change_atlas(atlas, [&](map::Atlas& a) {
      a.user_id = to;
      if (name) a.name = *name;
    });
    // Areas carry an owner of their own, so changing the atlas alone would leave the areas in it
    // with the former owner.
    for (const map::AreaWithDetails& a : maps.areas()) {
      if (a.area.atlas_id == atlas)
        maps.change_area(a.area.id, [&](map::AreaWithDetails& held) { held.area.user_id = to; });
    }
  }
  (*t)["status"] = "accepted";
  (*t)["responded_at"] = stand_in_now();
  // Copied after the status is set, so the reply shows the accepted transfer, while `all` keeps
  // its own element for storing.
  StandInJson answer = *t;
  keep_admin(r.state, answer, r.caller->account);
  store_stand_in_list(r.state, kTransfers, all);
  return envelope(200, std::move(answer));
}

// Declining and cancelling differ only in who may do it and in the status left behind. The
// transfer stays in the list, even for the DELETE route.
HttpReply answer_without_body(StandInRequest& r, const char* role, const char* status) {
  // A content-type header is refused even when the body itself is empty.
  if (!r.http.body.empty() || r.http.header("content-type")) return error_reply(400, "no body is expected");
  StandInJson all = stand_in_list(r.state, kTransfers);
  HttpReply refusal;
  StandInJson* t = pending(r, all, role, refusal);
  if (t == nullptr) return refusal;
  (*t)["status"] = status;
  (*t)["responded_at"] = stand_in_now();
  store_stand_in_list(r.state, kTransfers, all);
  return HttpReply::text(204, "");
}

}  // namespace

// The handlers that change or read the maps each hold a copy of the shared pointer, so the service
// lives as long as those routes do.
StandInGroup stand_in_transfer_routes(std::shared_ptr<CloudMapService> maps) {
  return [maps = std::move(maps)](StandInContext& context) {
    context.routes.add("GET", "/transfers", StandInAccess::Bearer, list);
    context.routes.add("POST", "/areas/{}/transfer", StandInAccess::Bearer,
                       [maps](StandInRequest& r) { return offer(r, *maps, false); });
    context.routes.add("POST", "/atlases/{}/transfer", StandInAccess::Bearer,
                       [maps](StandInRequest& r) { return offer(r, *maps, true); });
    context.routes.add("POST", "/transfers/{}/accept", StandInAccess::Bearer,
                       [maps](StandInRequest& r) { return accept(r, *maps); });
    context.routes.add("POST", "/transfers/{}/decline", StandInAccess::Bearer,
                       [](StandInRequest& r) { return answer_without_body(r, "to_user_id", "declined"); });
    context.routes.add("DELETE", "/transfers/{}", StandInAccess::Bearer,
                       [](StandInRequest& r) { return answer_without_body(r, "from_user_id", "cancelled"); });
  };
}

}  // namespace korvel::test
