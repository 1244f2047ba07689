#pragma once

// Fetching a module's or a registry document's text: a GET on a
// short-lived thread of its own, so the HTTP client never runs on the
// runtime's thread. Redirects are followed one hop at a time, and every URL
// a fetch reaches, the first and each redirect's, passes a check first
// (the import policy and the isolate's grants).

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace korvel::script::modules {

// Called on the fetch thread; must be safe there.
using HopCheck = std::function<Status(std::string_view url)>;

struct FetchFailure {
  Error error;
  // No answer came at all (no connection, a time-out): a copy kept from an
  // earlier fetch may stand in.
  bool unreachable = false;
};
using FetchResult = std::expected<std::string, FetchFailure>;

// 30 s bound on each exchange; at most 10 redirects, never from https to
// http. Errors: "GET {} failed: {}", "GET {} failed with {}" (status and
// reason), "reading {} failed: {}", "GET {} panicked", or the hop check's
// refusal. The body is decoded from the charset the response declares
// (UTF-8 when none). `done` runs on the fetch thread (or at once when no
// thread can start).
void fetch_text_async(std::string url, HopCheck check, std::function<void(FetchResult)> done);

// The same, waiting for the answer.
[[nodiscard]] Result<std::string> fetch_module_text(std::string_view url, HopCheck check = {});

}  // namespace korvel::script::modules
