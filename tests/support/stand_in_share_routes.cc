// The stand-in's sharing routes: grants of an area or an atlas from its
// owner (or an admin) to another account, re-shares one level below a grant
// with can_reshare, the two lists, an area's tree of grants, and the preview
// of an area as a grant's holder would see it. The grants are what the map
// routes consult for every caller who does not own an area.

#include <algorithm>

#include <nlohmann/json.hpp>

#include "cloud/map/map_json.h"
#include "cloud/map/uuid_text.h"
#include "support/cloud_map_service.h"
#include "support/cloud_replies.h"
#include "support/stand_in_sharing.h"

namespace korvel::test {

namespace {

constexpr const char* kFlags[] = {"can_edit", "can_reshare", "can_copy", "include_secrets", "can_admin"};

// The full set of rights, which stand_in_area_access gives to the owner and to every caller when
// the area's owner is no account here.
map::AreaAccess owner_rights() {
  map::AreaAccess access;
  access.is_owner = access.can_edit = access.can_reshare = access.can_copy = access.can_admin = true;
  access.include_secrets = true;
  return access;
}

// A grant names either an area or an atlas, with null under the other key; the lookups on a const
// object need the key to be present, so create writes both. An atlas grant is matched through the
// area's present atlas_id, so it covers an area only while the area is in that atlas.
bool grant_covers(const StandInJson& grant, const map::Area& area) {
  if (grant["area_id"].is_string()) return grant["area_id"] == area.id.to_string();
  return grant["atlas_id"].is_string() && area.atlas_id && grant["atlas_id"] == area.atlas_id->to_string();
}

std::optional<map::AreaId> area_id_of(const std::string& text) {
  auto id = map::parse_uuid_text(text);
  if (!id) return std::nullopt;
  return map::AreaId{*id};
}

// Text that is no UUID and an id that no area has both give nullopt, so the handlers answer 404
// for either.
std::optional<map::AreaWithDetails> find_area(const CloudMapService& maps, const std::string& text) {
  const auto id = area_id_of(text);
  return id ? maps.area(*id) : std::nullopt;
}

// Walks the service's atlases and returns a copy of the match. Malformed text gives the same
// nullopt as an unknown id.
std::optional<map::Atlas> find_atlas(const CloudMapService& maps, const std::string& text) {
  const auto id = map::parse_uuid_text(text);
  if (!id) return std::nullopt;
  for (const map::Atlas& atlas : maps.atlases()) {
    if (atlas.id.value == *id) return atlas;
  }
  return std::nullopt;
}

std::string owner_of(const map::Area& area) { return area.user_id ? map::uuid_text(*area.user_id) : ""; }

// The grant with its "depth": how many grants stand above it.
int depth_of(const StandInJson& grants, const StandInJson& grant) {
  int depth = 0;
  const StandInJson* at = &grant;
  // Climbs from grant to parent through the list. A grant made by an owner or admin has a null
  // parent and depth 0; a re-share of it has depth 1. The limit of 16 ends the climb even if
  // stored parents form a loop, and a parent no longer in the list ends it at the count so far.
  while (at->contains("parent_grant_id") && (*at)["parent_grant_id"].is_string() && depth < 16) {
    const auto parent =
        std::ranges::find_if(grants, [&](const StandInJson& g) { return g["id"] == (*at)["parent_grant_id"]; });
    if (parent == grants.end()) break;
    at = &*parent;
    ++depth;
  }
  return depth;
}

// Who may manage the grants of an area: its owner and its admins.
bool manages(const StandInState& state, const map::Area& area, const std::string& account) {
  // No access at all and access without owner or admin rights both give false; callers that must
  // tell them apart (404 or 403) ask stand_in_area_access first.
  const auto access = stand_in_area_access(state, area, account);
  return access && (access->is_owner || access->can_admin);
}

// Reads the grants once and picks the rows by one key: grantee_id for "received", grantor_id for
// "given". A missing direction is refused like an unknown one.
HttpReply list(StandInRequest& r) {
  const std::string direction = stand_in_query(r.http, "direction").value_or("");
  if (direction != "received" && direction != "given") return error_reply(400, "direction must be received or given");
  const StandInJson grants = stand_in_grants(r.state);
  StandInJson rows = StandInJson::array();
  const char* who = direction == "received" ? "grantee_id" : "grantor_id";
  for (const StandInJson& grant : grants) {
    if (grant[who] != r.caller->account) continue;
    StandInJson row = grant;
    // Counted over the full list, not the filtered rows, since the parent of a grant may belong to
    // other accounts. The depth goes into the copy for the reply and is not stored.
    row["depth"] = depth_of(grants, grant);
    rows.push_back(std::move(row));
  }
  return envelope(200, std::move(rows));
}

// Answers a flat list; a reader rebuilds the tree from parent_grant_id and depth. Grants of the
// atlas that holds the area are included, as grant_covers accepts them. A caller who cannot see
// the area gets 404, while one who sees it but does not manage it gets 403.
HttpReply area_tree(StandInRequest& r, CloudMapService& maps) {
  const auto area = find_area(maps, r.parts[1]);
  if (!area || !stand_in_area_access(r.state, area->area, r.caller->account)) return error_reply(404, "not found");
  if (!manages(r.state, area->area, r.caller->account))
    return error_reply(403, "only the owner and admins see the grants");
  const StandInJson grants = stand_in_grants(r.state);
  StandInJson nodes = StandInJson::array();
  for (const StandInJson& grant : grants) {
    if (!grant_covers(grant, area->area)) continue;
    StandInJson node = grant;
    node["depth"] = depth_of(grants, grant);
    node["grantee_nickname"] = stand_in_nickname(r.state, grant["grantee_id"].get<std::string>());
    nodes.push_back(std::move(node));
  }
  return envelope(200, std::move(nodes));
}

// Returns the message for the first bad flag in kFlags order, or nullopt when they pass. create
// demands all the flags; update passes false, so that a flag left out is skipped, but one that is
// present must still be a boolean.
std::optional<std::string> flag_error(const StandInJson& body, bool all_required) {
  for (const char* flag : kFlags) {
    if (!body.contains(flag)) {
      if (all_required) return fmt::format("{} is required", flag);
      continue;
    }
    if (!body[flag].is_boolean()) return fmt::format("{} must be a boolean", flag);
  }
  return std::nullopt;
}

HttpReply create(StandInRequest& r, CloudMapService& maps) {
  const auto body = r.body();
  if (!body) return error_reply(400, "a JSON object is required");
  // Has to pass before the flags are read further down: the body is const, and a const lookup of a
  // key that is not there is undefined in nlohmann::json.
  if (auto bad = flag_error(*body, true)) return error_reply(422, *bad);
  const std::string grantee = body->value("grantee_id", std::string());
  if (!stand_in_has_account(r.state, grantee)) return error_reply(404, "no such user");
  if (grantee == r.caller->account) return error_reply(422, "cannot share with yourself");
  const StandInJson scope = body->value("scope", StandInJson());
  // A missing scope comes out as null and fails the object test. With exactly one key allowed,
  // {"area_id": "x", "atlas_id": "y"} is refused, and begin() is sure to be the value of the one
  // key.
  if (!scope.is_object() || scope.size() != 1 || !(scope.contains("area_id") || scope.contains("atlas_id")) ||
      !scope.begin()->is_string()) {
    return error_reply(422, "scope must hold one area_id or atlas_id");
  }
  StandInJson grant = StandInJson::object();
  grant["id"] = r.state.new_id();
  // Stays null unless the grant turns out to be a re-share; it is stored as parent_grant_id either
  // way, because revoke looks that key up in every grant.
  StandInJson parent;
  std::string owner;
  if (scope.contains("area_id")) {
    const auto area = find_area(maps, scope["area_id"].get<std::string>());
    const auto access = area ? stand_in_area_access(r.state, area->area, r.caller->account) : std::nullopt;
    if (!access) return error_reply(404, "not found");
    // Owners and admins skip this branch, so their grants have no parent and may carry any flags.
    if (!access->is_owner && !access->can_admin) {
      // A re-share passes on at most what the caller's own grant holds.
      StandInJson grants = stand_in_grants(r.state);
      // Takes the first grant in the list that covers the area and allows re-sharing, and measures
      // the request against that one alone, not against the sum of the caller's grants. With a
      // first grant of can_reshare and can_copy and a second of can_edit, asking for can_edit is
      // refused.
      const auto mine = std::ranges::find_if(grants, [&](const StandInJson& g) {
        return g["grantee_id"] == r.caller->account && grant_covers(g, area->area) && g["can_reshare"] == true;
      });
      if (mine == grants.end()) return error_reply(403, "you may not share this area");
      parent = (*mine)["id"];
      for (const char* flag : kFlags) {
        if ((*body)[flag] == true && (*mine)[flag] != true)
          return error_reply(403, fmt::format("{} is not yours to give", flag));
      }
      // The loop above cannot catch this flag, since the chosen grant has can_reshare set.
      // Refusing it here keeps a new re-share from being the start of another.
      if ((*body)["can_reshare"] == true) return error_reply(403, "a re-share cannot be shared again");
    }
    owner = owner_of(area->area);
    grant["owner_id"] = owner;
    grant["grantor_id"] = r.caller->account;
    grant["grantee_id"] = grantee;
    grant["area_id"] = scope["area_id"];
    grant["atlas_id"] = nullptr;
  } else {
    const auto atlas = find_atlas(maps, scope["atlas_id"].get<std::string>());
    if (!atlas) return error_reply(404, "not found");
    owner = atlas->user_id ? map::uuid_text(*atlas->user_id) : "";
    // Stricter than for an area: neither admin rights nor can_reshare lets a caller pass on an
    // atlas.
    if (owner != r.caller->account) return error_reply(403, "only the owner shares an atlas");
    grant["owner_id"] = owner;
    grant["grantor_id"] = r.caller->account;
    grant["grantee_id"] = grantee;
    grant["area_id"] = nullptr;
    grant["atlas_id"] = map::uuid_text(atlas->id.value);
  }
  for (const char* flag : kFlags) grant[flag] = (*body)[flag];
  grant["parent_grant_id"] = parent;
  grant["created_at"] = grant["updated_at"] = stand_in_now();
  grant["grantor_nickname"] = stand_in_nickname(r.state, r.caller->account);
  grant["owner_nickname"] = stand_in_nickname(r.state, owner);
  if (body->contains("host_hints")) {
    // The grant is not in the stored list yet, so a refusal here leaves that list unchanged.
    if (!(*body)["host_hints"].is_array()) return error_reply(422, "host_hints must be a list");
    grant["host_hints"] = (*body)["host_hints"];
  }
  StandInJson grants = stand_in_grants(r.state);
  grants.push_back(grant);
  store_stand_in_grants(r.state, grants);
  return envelope(201, std::move(grant));
}

// The grant `id`, when the caller gave it or manages what it covers.
StandInJson* grant_for_change(StandInRequest& r, CloudMapService& maps, StandInJson& grants) {
  // The result points into the caller's own list, so it holds only while that list is neither
  // resized nor replaced, and edits made through it are lost unless the list is stored. Null
  // stands for both an unknown id and a caller without the right, which update and revoke answer
  // with the same 404.
  const auto it = std::ranges::find_if(grants, [&](const StandInJson& g) { return g["id"] == r.parts[1]; });
  if (it == grants.end()) return nullptr;
  if ((*it)["grantor_id"] == r.caller->account || (*it)["owner_id"] == r.caller->account) return &*it;
  // Only area grants get this far with a chance: for an atlas grant the grantor and the owner are
  // the ones who may change it.
  if ((*it)["area_id"].is_string()) {
    const auto area = find_area(maps, (*it)["area_id"].get<std::string>());
    if (area && manages(r.state, area->area, r.caller->account)) return &*it;
  }
  return nullptr;
}

HttpReply update(StandInRequest& r, CloudMapService& maps) {
  const auto body = r.body();
  if (!body) return error_reply(400, "a JSON object is required");
  if (auto bad = flag_error(*body, false)) return error_reply(422, *bad);
  StandInJson grants = stand_in_grants(r.state);
  StandInJson* grant = grant_for_change(r, maps, grants);
  if (grant == nullptr) return error_reply(404, "not found");
  // A flag missing from the body keeps its value: {"can_edit": false} changes that one and leaves
  // the other four. Other keys in the body are ignored.
  for (const char* flag : kFlags) {
    if (body->contains(flag)) (*grant)[flag] = (*body)[flag];
  }
  (*grant)["updated_at"] = stand_in_now();
  StandInJson answer = *grant;
  store_stand_in_grants(r.state, grants);
  return envelope(200, std::move(answer));
}

HttpReply revoke(StandInRequest& r, CloudMapService& maps) {
  StandInJson grants = stand_in_grants(r.state);
  // Only the permission is wanted here; the pointer is dropped and the list is rebuilt below.
  if (grant_for_change(r, maps, grants) == nullptr) return error_reply(404, "not found");
  // Re-shares made under the grant go with it.
  const std::string id = r.parts[1];
  // With grants G1, G2 (parent G1) and G3 (no parent), revoking G1 leaves G3.
  StandInJson kept = StandInJson::array();
  for (const StandInJson& g : grants) {
    if (g["id"] != id && g["parent_grant_id"] != id) kept.push_back(g);
  }
  store_stand_in_grants(r.state, kept);
  return HttpReply::text(204, "");
}

// Works out whose rights to look through, then asks the map service for the area as those rights
// show it. share_id wins when as_user is given too; with neither, the default rights are used.
HttpReply preview(StandInRequest& r, CloudMapService& maps) {
  const auto area = find_area(maps, r.parts[1]);
  if (!area || !stand_in_area_access(r.state, area->area, r.caller->account)) return error_reply(404, "not found");
  if (!manages(r.state, area->area, r.caller->account)) return error_reply(403, "only the owner and admins preview");
  map::AreaAccess as;  // no grant: a viewer without rights beyond reading
  if (const auto share = stand_in_query(r.http, "share_id")) {
    const StandInJson grants = stand_in_grants(r.state);
    const auto it = std::ranges::find_if(grants, [&](const StandInJson& g) { return g["id"] == *share; });
    // A grant that exists but does not cover this area is answered like an unknown one.
    if (it == grants.end() || !grant_covers(*it, area->area)) return error_reply(404, "no such grant");
    as.can_edit = (*it)["can_edit"] == true;
    as.can_reshare = (*it)["can_reshare"] == true;
    as.can_copy = (*it)["can_copy"] == true;
    as.include_secrets = (*it)["include_secrets"] == true;
    as.can_admin = (*it)["can_admin"] == true;
  } else if (const auto user = stand_in_query(r.http, "as_user")) {
    const auto access = stand_in_area_access(r.state, area->area, *user);
    // A user who cannot see the area is a valid answer, not an error: status 200 with null.
    if (!access) return envelope(200, nullptr);
    as = *access;
  }
  const auto seen = maps.view(area->area.id, as);
  if (!seen) return envelope(200, nullptr);
  // The map writer produces text and the envelope takes a JSON value, so the text is parsed again;
  // if writing fails, the answer is null.
  auto text = map::write_json(*seen, map::JsonLayout::Compact);
  return envelope(200, text ? StandInJson::parse(*text) : StandInJson());
}

}  // namespace

std::optional<map::AreaAccess> stand_in_area_access(const StandInState& state, const map::Area& area,
                                                    std::string_view account) {
  // Adds up the grants that cover the area: can_copy from an area grant and can_edit from an atlas
  // grant give both. The result never has is_owner set by a grant.
  const std::string owner = owner_of(area);
  if (owner == account || !stand_in_has_account(state, owner)) return owner_rights();
  std::optional<map::AreaAccess> access;
  for (const StandInJson& grant : stand_in_grants(state)) {
    if (grant["grantee_id"] != account || !grant_covers(grant, area)) continue;
    // Created at the first covering grant, even if all its flags are false: that means may read
    // and nothing more, while nullopt means may not see the area.
    if (!access) access.emplace();
    access->can_edit |= grant["can_edit"] == true;
    access->can_reshare |= grant["can_reshare"] == true;
    access->can_copy |= grant["can_copy"] == true;
    access->include_secrets |= grant["include_secrets"] == true;
    access->can_admin |= grant["can_admin"] == true;
  }
  return access;
}

StandInJson stand_in_grants(const StandInState& state) { return stand_in_list(state, "shares"); }

void store_stand_in_grants(StandInState& state, const StandInJson& grants) {
  store_stand_in_list(state, "shares", grants);
}

StandInJson stand_in_list(const StandInState& state, const std::string& name) {
  const auto it = state.extra.find(name);
  if (it == state.extra.end()) return StandInJson::array();
  // Parsing with exceptions off turns broken text into a discarded value, which is no array and so
  // reads as an empty list. The result is a copy; changes need store_stand_in_list.
  StandInJson list = StandInJson::parse(it->second, nullptr, false);
  return list.is_array() ? list : StandInJson::array();
}

void store_stand_in_list(StandInState& state, const std::string& name, const StandInJson& list) {
  state.extra[name] = list.dump();
}

// An unknown account and one without a nickname both give null.
StandInJson stand_in_nickname(const StandInState& state, std::string_view account) {
  for (const StandInAccount& a : state.accounts) {
    if (a.id == account) return a.nickname ? StandInJson(*a.nickname) : StandInJson();
  }
  return StandInJson();
}

bool stand_in_has_account(const StandInState& state, std::string_view account) {
  return std::ranges::any_of(state.accounts, [&](const StandInAccount& a) { return a.id == account; });
}

std::optional<std::string> stand_in_query(const RecordedRequest& request, std::string_view key) {
  for (const auto& [name, value] : request.query_pairs()) {
    if (name == key) return value;
  }
  return std::nullopt;
}

std::string stand_in_now() { return stand_in_time(std::chrono::system_clock::now()); }

StandInGroup stand_in_share_routes(std::shared_ptr<CloudMapService> maps) {
  // The handlers copy the shared pointer, which keeps the map service alive as long as the routes.
  // They read r.caller without a check, so these routes must keep an access level that sets it.
  return [maps = std::move(maps)](StandInContext& context) {
    context.routes.add("GET", "/shares", StandInAccess::Bearer, list);
    context.routes.add("POST", "/shares", StandInAccess::Bearer,
                       [maps](StandInRequest& r) { return create(r, *maps); });
    context.routes.add("PATCH", "/shares/{}", StandInAccess::Bearer,
                       [maps](StandInRequest& r) { return update(r, *maps); });
    context.routes.add("DELETE", "/shares/{}", StandInAccess::Bearer,
                       [maps](StandInRequest& r) { return revoke(r, *maps); });
    context.routes.add("GET", "/areas/{}/shares", StandInAccess::Bearer,
                       [maps](StandInRequest& r) { return area_tree(r, *maps); });
    context.routes.add("GET", "/areas/{}/preview", StandInAccess::Bearer,
                       [maps](StandInRequest& r) { return preview(r, *maps); });
  };
}

}  // namespace korvel::test
