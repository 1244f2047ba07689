#pragma once

// An ownership transfer of an area or an atlas as the service describes it:
// an offer from its owner to one user, waiting to be accepted, declined or
// withdrawn. "status" and "subject_kind" are the service's words, kept as
// texts and never compared here.

#include <optional>
#include <string>

#include <boost/uuid/uuid.hpp>

#include "base/error.h"
#include "base/json/json_fwd.h"
#include "cloud/api/account_records.h"
#include "cloud/map/map_ids.h"

namespace korvel::cloud::api {

enum class TransferDirection {
  Received,  // offered to the user
  Offered,   // offered by the user
};

// "received" or "offered".
[[nodiscard]] const char* query_value(TransferDirection direction);

struct TransferView {
  boost::uuids::uuid id{};
  std::string subject_kind;
  std::optional<map::AreaId> area_id;
  std::optional<map::AtlasId> atlas_id;
  boost::uuids::uuid from_user_id{};
  boost::uuids::uuid to_user_id{};
  std::string status;
  wire::UtcTime created_at{};
  std::optional<wire::UtcTime> responded_at;
  std::optional<wire::UtcTime> expires_at;
  std::optional<std::string> subject_name;
  std::optional<std::string> from_nickname;
  std::optional<std::string> to_nickname;

  friend bool operator==(const TransferView&, const TransferView&) = default;
};

Status read_value(const Json& v, TransferView& out);

}  // namespace korvel::cloud::api
