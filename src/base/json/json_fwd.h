#pragma once

// The JSON value type by name only, for headers that pass values around
// without reading them; nlohmann's full header is some 18,000 lines.

#include <nlohmann/json_fwd.hpp>

namespace korvel {

using Json = nlohmann::ordered_json;

}  // namespace korvel
