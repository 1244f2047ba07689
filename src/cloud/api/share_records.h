#pragma once

// Grants of an area or an atlas to another user, and the bodies that make
// and change them. A grant's five rights carry the names of the area
// access flags. The list rows are flat objects: a grant's keys beside the
// row's own ("depth", and in the tree "grantee_nickname").

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "base/error.h"
#include "base/json/json_fwd.h"
#include "cloud/api/account_records.h"
#include "cloud/map/map_ids.h"

namespace korvel::cloud::api {

struct ShareGrant {
  boost::uuids::uuid id{};
  boost::uuids::uuid owner_id{};
  boost::uuids::uuid grantor_id{};
  boost::uuids::uuid grantee_id{};
  std::optional<map::AreaId> area_id;
  std::optional<map::AtlasId> atlas_id;
  bool can_edit = false;
  bool can_reshare = false;
  bool can_copy = false;
  bool include_secrets = false;
  // False when the key is missing; null is refused like any other flag.
  bool can_admin = false;
  std::optional<boost::uuids::uuid> parent_grant_id;
  wire::UtcTime created_at{};
  wire::UtcTime updated_at{};
  std::optional<std::string> grantor_nickname;
  std::optional<std::string> owner_nickname;
  // The game-server hosts ("host" or "host:port") the sharer disclosed.
  std::optional<std::vector<std::string>> host_hints;

  friend bool operator==(const ShareGrant&, const ShareGrant&) = default;
};

// A grant the user received or gave, with its depth in the tree of grants.
struct ShareGrantRow {
  ShareGrant grant;
  std::int32_t depth = 0;
  friend bool operator==(const ShareGrantRow&, const ShareGrantRow&) = default;
};

// One grant of an area's tree of grants and re-shares.
struct GrantTreeNode {
  ShareGrant grant;
  std::int32_t depth = 0;
  std::optional<std::string> grantee_nickname;
  friend bool operator==(const GrantTreeNode&, const GrantTreeNode&) = default;
};

enum class ShareDirection { Received, Given };
// "received" or "given".
[[nodiscard]] const char* query_value(ShareDirection direction);

// What a new grant covers: one area, or an atlas.
using ShareScope = std::variant<map::AreaId, map::AtlasId>;

struct CreateShareRequest {
  boost::uuids::uuid grantee_id{};
  ShareScope scope{};
  bool can_edit = false;
  bool can_reshare = false;
  bool can_copy = false;
  bool include_secrets = false;
  bool can_admin = false;
  // Absent leaves the key out; an empty list is still written.
  std::optional<std::vector<std::string>> host_hints{};
};

// A change of a grant's rights: only the flags present are written.
struct SharePatch {
  std::optional<bool> can_edit{};
  std::optional<bool> can_reshare{};
  std::optional<bool> can_copy{};
  std::optional<bool> include_secrets{};
  std::optional<bool> can_admin{};

  [[nodiscard]] bool empty() const { return *this == SharePatch{}; }
  friend bool operator==(const SharePatch&, const SharePatch&) = default;
};

// The rights of `wanted` that differ from the grant's; empty when nothing
// changes, and then no request is worth sending.
[[nodiscard]] SharePatch changed_rights(const ShareGrant& grant, const SharePatch& wanted);

[[nodiscard]] Json to_json(const CreateShareRequest& request);
[[nodiscard]] Json to_json(const SharePatch& patch);

Status read_value(const Json& v, ShareGrant& out);
Status read_value(const Json& v, ShareGrantRow& out);
Status read_value(const Json& v, GrantTreeNode& out);

// Whose view of an area a preview shows.
struct PreviewAs {
  struct NoGrant {};
  struct Share {
    boost::uuids::uuid grant{};
  };
  struct User {
    boost::uuids::uuid user{};
  };
  std::variant<NoGrant, Share, User> viewer;
};

}  // namespace korvel::cloud::api
