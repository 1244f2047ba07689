#pragma once

// The text forms of the map's UUIDs: written lower-case hyphenated, read in
// the four standard forms.

#include <string>
#include <string_view>

#include <boost/uuid/uuid.hpp>

#include "base/error.h"

namespace korvel::map {

// Hyphenated (36 characters), simple (32 hexadecimal digits), braced (38) or
// behind "urn:uuid:" (45); digits of either case. Fails with "UUID parsing
// failed: " and what is wrong, e.g. "invalid group count: expected 5, found 2".
[[nodiscard]] Result<boost::uuids::uuid> parse_uuid_text(std::string_view text);

// 36 characters, lower-case hexadecimal grouped 8-4-4-4-12.
std::string uuid_text(const boost::uuids::uuid& id);

}  // namespace korvel::map
