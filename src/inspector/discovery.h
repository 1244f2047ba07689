#pragma once

// Finding the debug target: GET /json from the inspector endpoint over plain
// HTTP, retried until a deadline, and the first target's WebSocket address.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "inspector/failure.h"

namespace korvel_inspector {

struct DiscoveryTiming {
  std::chrono::milliseconds deadline{5000};  // for all attempts together
  std::chrono::milliseconds pause{150};      // after a failed attempt
  std::chrono::milliseconds read_timeout{3000};
};

// The exact request written for `address`.
[[nodiscard]] std::string discovery_request(std::string_view address);

// One attempt: connect, send, read to the end; the body of a 200 response.
[[nodiscard]] Outcome<std::string> fetch_targets_once(const std::string& address, const DiscoveryTiming& timing);

// Splits a whole response and checks its status line; the body.
[[nodiscard]] Outcome<std::string> response_body(std::string_view response);

// The first target's WebSocket address without "ws://" or "wss://".
[[nodiscard]] Outcome<std::string> extract_target(const std::string& body);

// Attempts until one succeeds or the deadline passes, then the target. Every
// failure is wrapped with the address's /json URL.
[[nodiscard]] Outcome<std::string> discover_target(const std::string& address,
                                                   const DiscoveryTiming& timing = {});

// The template (KORVEL_INSPECTOR_FRONTEND) with each "{ws}" replaced, or the
// embedded frontend's entry document.
[[nodiscard]] std::string frontend_url(const std::string& target, const std::optional<std::string>& url_template);

}  // namespace korvel_inspector
