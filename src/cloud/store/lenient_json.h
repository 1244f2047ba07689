#pragma once

// Reading JSON that comes from outside the client (game servers, script
// payloads): a key given twice keeps its first position with the later value,
// as common JSON readers do, and nesting is capped so that hostile input cannot
// exhaust the stack anywhere it is walked later.

#include <cstddef>
#include <string_view>

#include "base/json_strict.h"

namespace korvel::store {

// Errors: the parser's own message, or "recursion limit exceeded" past
// `max_depth` nested arrays/objects.
Result<Json> parse_json_lenient(std::string_view text, std::size_t max_depth = kDefaultJsonDepth);

}  // namespace korvel::store
