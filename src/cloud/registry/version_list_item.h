#pragma once

// One published version in a package's version list, in the registry's order.

#include <string>

#include "base/error.h"
#include "base/json/json_fwd.h"
#include "base/utc_time.h"

namespace korvel::cloud::registry {

struct VersionListItem {
  std::string version;
  UtcTime published_at{};
  bool yanked = false;   // never chosen as the newest satisfying version
  bool deleted = false;  // nor is a deleted one
};

Status read_value(const Json& v, VersionListItem& out);

}  // namespace korvel::cloud::registry
