#pragma once

// Fetching a web module's text: a blocking GET on a short-lived thread of
// its own, which the calling (runtime) thread waits for, so the HTTP client
// never runs inside the runtime's executor.

#include <string>
#include <string_view>

#include "base/error.h"

namespace korvel::script::modules {

// 30 s bound on the whole exchange; redirects followed (never from https to
// http). Errors: "GET {} failed: {}", "GET {} failed with {}" (status and
// reason), "reading {} failed: {}", "GET {} panicked". The body is decoded
// from the charset the response declares (UTF-8 when none).
[[nodiscard]] Result<std::string> fetch_module_text(std::string_view url);

}  // namespace korvel::script::modules
