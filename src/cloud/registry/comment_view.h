#pragma once

// One comment on a package, as the registry lists it and as it answers a
// posted one (the stored comment, which the discovery view appends). The
// client never sends this record: posting sends only the body text.

#include <optional>
#include <string>

#include <boost/uuid/uuid.hpp>

#include "base/error.h"
#include "base/json/json_fwd.h"
#include "base/utc_time.h"

namespace korvel::cloud::registry {

struct CommentView {
  boost::uuids::uuid id{};
  boost::uuids::uuid user_id{};  // the author
  std::optional<std::string> user_nickname;
  std::string body;  // as posted; may be empty
  UtcTime created_at{};
};

Status read_value(const Json& v, CommentView& out);

}  // namespace korvel::cloud::registry
