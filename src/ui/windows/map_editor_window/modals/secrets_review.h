#pragma once

// The review of an area's secret parts: the list the service gives, a jump
// to one of them and its unmarking. Plain data and the texts its rows show;
// the window's update applies its messages (secrets_update.h).

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/out_of_line_variant.h"
#include "cloud/api/cloud_error.h"
#include "cloud/api/secret_records.h"
#include "cloud/map/map_ids.h"

namespace korvel::mapper {
class AtlasCache;
}

namespace korvel::ui::map_editor_window::modals {

using cloud::api::SecretEntity;

struct SecretsReview {
  std::uint64_t generation = 0;
  std::optional<std::vector<SecretEntity>> entities;  // none while loading
  std::optional<std::string> error;
  map::AreaId area;
};

namespace secrets {
struct Loaded {
  std::uint64_t generation = 0;
  cloud::api::CloudResult<std::vector<SecretEntity>> result;
};
struct Jump {
  SecretEntity entity;
};
struct Unmark {
  SecretEntity entity;
};
struct Unmarked {
  std::uint64_t generation = 0;
  map::AreaId area;
  cloud::api::SecretMarksRequest request;
  cloud::api::CloudResult<cloud::api::SecretMarksResult> result;
};
}  // namespace secrets

// Copied, moved and destroyed by functions compiled once (secrets_review_message.cc), not in
// every file that passes the window's messages on.
struct SecretsMessage : std::variant<
    secrets::Loaded, secrets::Jump, secrets::Unmark, secrets::Unmarked> {
  KORVEL_VARIANT_MEMBERS_OUT_OF_LINE(SecretsMessage);
};

// The request that unmarks this one entity; empty when the entity lacks
// what its kind needs (a room's number, an exit's id, a property's name).
[[nodiscard]] cloud::api::SecretMarksRequest unmark_request_for(const SecretEntity& entity);

// How a row names the entity, from the cached area; the generic name when
// the cache does not hold it.
[[nodiscard]] std::string secret_label(const mapper::AtlasCache& atlas, const map::AreaId& area,
                                       const SecretEntity& entity);

struct SecretGroup {
  std::string heading;  // "Rooms", "Exits", …
  std::vector<std::pair<std::string, SecretEntity>> rows;
};
// The kinds in their fixed order, each present only with an entity of it.
[[nodiscard]] std::vector<SecretGroup> secret_groups(const mapper::AtlasCache& atlas, const map::AreaId& area,
                                                     const std::vector<SecretEntity>& entities);

}  // namespace korvel::ui::map_editor_window::modals
