/*
 * Reads share grants and their list rows from JSON, and writes the bodies that create or change a
 * grant. Both row readers go through read_flat_row, which splits a flat object into the row's own
 * keys and a remainder handed to the ShareGrant reader. For a change, changed_rights first reduces
 * the wanted flags to real differences, and to_json then writes just those.
 */
#include "cloud/api/share_records.h"

#include "cloud/map/uuid_text.h"
#include "cloud/wire/id_field.h"

namespace korvel::cloud::api {

const char* query_value(ShareDirection direction) {
  return direction == ShareDirection::Received ? "received" : "given";
}

SharePatch changed_rights(const ShareGrant& grant, const SharePatch& wanted) {
  // With can_edit now true, a wanted true gives none, a wanted false gives false, and an absent
  // wish stays none.
  const auto changed = [](std::optional<bool> want, bool now) { return want && *want != now ? want : std::nullopt; };
  // The values are positional and share one type, so their order must follow SharePatch's
  // declaration; a swap would still compile.
  return {changed(wanted.can_edit, grant.can_edit), changed(wanted.can_reshare, grant.can_reshare),
          changed(wanted.can_copy, grant.can_copy), changed(wanted.include_secrets, grant.include_secrets),
          changed(wanted.can_admin, grant.can_admin)};
}

Json to_json(const CreateShareRequest& request) {
  Json scope = Json::object();
  // Exactly one key is written, "area_id" or "atlas_id", depending on the alternative held.
  if (const auto* area = std::get_if<map::AreaId>(&request.scope)) {
    scope["area_id"] = area->to_string();
  } else {
    scope["atlas_id"] = std::get<map::AtlasId>(request.scope).to_string();
  }
  Json body = Json::object();
  body["grantee_id"] = map::uuid_text(request.grantee_id);
  body["scope"] = std::move(scope);
  body["can_edit"] = request.can_edit;
  body["can_reshare"] = request.can_reshare;
  body["can_copy"] = request.can_copy;
  body["include_secrets"] = request.include_secrets;
  body["can_admin"] = request.can_admin;
  if (request.host_hints) body["host_hints"] = *request.host_hints;
  return body;
}

Json to_json(const SharePatch& patch) {
  Json body = Json::object();
  const auto put = [&](const char* key, const std::optional<bool>& flag) {
    // Tests presence, not value: a flag holding false is written as false, which is how a right is
    // withdrawn. An empty patch gives an empty object.
    if (flag) body[key] = *flag;
  };
  put("can_edit", patch.can_edit);
  put("can_reshare", patch.can_reshare);
  put("can_copy", patch.can_copy);
  put("include_secrets", patch.include_secrets);
  put("can_admin", patch.can_admin);
  return body;
}

namespace {

// Null clears the hints, while an empty array gives a present, empty list. The list is read into a
// local first, so a failed read leaves the grant's hints as they were.
Status read_hints(const Json& v, ShareGrant& out) {
  if (v.is_null()) {
    out.host_hints.reset();
    return {};
  }
  std::vector<std::string> hints;
  if (auto st = wire::read_value(v, hints); !st) return st;
  out.host_hints = std::move(hints);
  return {};
}

}  // namespace

Status read_value(const Json& v, ShareGrant& out) {
  using R = ShareGrant;
  static const std::array fields{
      KORVEL_WIRE_FIELD(R, id, true),
      KORVEL_WIRE_FIELD(R, owner_id, true),
      KORVEL_WIRE_FIELD(R, grantor_id, true),
      KORVEL_WIRE_FIELD(R, grantee_id, true),
      KORVEL_WIRE_ID_FIELD(R, area_id, false),
      KORVEL_WIRE_ID_FIELD(R, atlas_id, false),
      KORVEL_WIRE_FIELD(R, can_edit, true),
      KORVEL_WIRE_FIELD(R, can_reshare, true),
      KORVEL_WIRE_FIELD(R, can_copy, true),
      KORVEL_WIRE_FIELD(R, include_secrets, true),
      KORVEL_WIRE_FIELD(R, can_admin, false),
      KORVEL_WIRE_FIELD(R, parent_grant_id, false),
      KORVEL_WIRE_FIELD(R, created_at, true),
      KORVEL_WIRE_FIELD(R, updated_at, true),
      KORVEL_WIRE_FIELD(R, grantor_nickname, false),
      KORVEL_WIRE_FIELD(R, owner_nickname, false),
      wire::Field<R>{"host_hints", read_hints, false},
  };
  return wire::read_record(v, out, "ShareGrant", fields);
}

namespace {

// Holds the keys of either row type. The ShareGrantRow table lists only depth, so grantee_nickname
// stays none there.
struct RowExtras {
  std::int32_t depth = 0;
  std::optional<std::string> grantee_nickname;
};

// The row's own keys are read and taken out; what is left is the grant.
template <std::size_t N>
Status read_flat_row(const Json& v, std::string_view type_name, const std::array<wire::Field<RowExtras>, N>& extras,
                     RowExtras& row, ShareGrant& grant) {
  // The row's keys are read first, so a bad depth is reported under type_name before the grant is
  // looked at.
  if (auto st = wire::read_record(v, row, type_name, extras); !st) return st;
  Json rest = v;
  for (const auto& field : extras) rest.erase(std::string(field.name));
  return read_value(rest, grant);
}

}  // namespace

Status read_value(const Json& v, ShareGrantRow& out) {
  static const std::array fields{KORVEL_WIRE_INT_FIELD(RowExtras, depth, true)};
  RowExtras row;
  if (auto st = read_flat_row(v, "ShareGrantRow", fields, row, out.grant); !st) return st;
  // Reached only once both the row's keys and the grant have been read.
  out.depth = row.depth;
  return {};
}

Status read_value(const Json& v, GrantTreeNode& out) {
  static const std::array fields{KORVEL_WIRE_INT_FIELD(RowExtras, depth, true),
                                 KORVEL_WIRE_FIELD(RowExtras, grantee_nickname, false)};
  RowExtras row;
  if (auto st = read_flat_row(v, "GrantTreeNode", fields, row, out.grant); !st) return st;
  out.depth = row.depth;
  out.grantee_nickname = std::move(row.grantee_nickname);
  return {};
}

}  // namespace korvel::cloud::api
