#pragma once

// One area's preference (switched off or not) as the service stores it for
// the account; the settings hold the same three facts per area.

#include <boost/uuid/uuid.hpp>

#include "base/error.h"
#include "base/json/json_fwd.h"
#include "cloud/api/account_records.h"

namespace korvel::cloud::api {

struct AreaPref {
  boost::uuids::uuid area_id{};
  bool disabled = false;
  wire::UtcTime updated_at{};
  friend bool operator==(const AreaPref&, const AreaPref&) = default;
};

Status read_value(const Json& v, AreaPref& out);

}  // namespace korvel::cloud::api
