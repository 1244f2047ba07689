#pragma once

// One share of a package: to one user, or to all of the owner's friends.
// The revoke route names a grant by its id. The client only reads
// "all_friends"; it never sends it.

#include <optional>
#include <string>

#include <boost/uuid/uuid.hpp>

#include "base/error.h"
#include "base/json/json_fwd.h"
#include "base/utc_time.h"

namespace korvel::cloud::registry {

struct PackageGrantView {
  boost::uuids::uuid id{};
  bool all_friends = false;
  std::optional<boost::uuids::uuid> grantee_id;  // none for an all-friends grant
  std::optional<std::string> grantee_nickname;
  UtcTime created_at{};
};

Status read_value(const Json& v, PackageGrantView& out);

}  // namespace korvel::cloud::registry
