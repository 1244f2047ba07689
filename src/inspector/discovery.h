#pragma once

// Finding the debug target: GET /json from the inspector endpoint over plain
// HTTP, retried until a deadline, and the first target's WebSocket address.

#include <chrono>
#include <cstddef>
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

// The longest answer read from the endpoint (a target list is a few hundred
// bytes), and the deepest nesting of its JSON that is parsed.
inline constexpr std::size_t kMaxResponseBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxJsonDepth = 64;

// The exact request written for `address`.
[[nodiscard]] std::string discovery_request(std::string_view address);

// One attempt: connect, send, read to the end; the body of a 200 response.
// No read waits past the read timeout, and the attempt ends by the deadline.
[[nodiscard]] Outcome<std::string> fetch_targets_once(const std::string& address, const DiscoveryTiming& timing);

// Splits a whole response and checks its status line; the body.
[[nodiscard]] Outcome<std::string> response_body(std::string_view response);

// The first target's WebSocket address without "ws://" or "wss://".
[[nodiscard]] Outcome<std::string> extract_target(const std::string& body);

// The target accepted only when it is a WebSocket on the address's own
// loopback host and port: the endpoint's answer does not choose where the
// frontend connects.
[[nodiscard]] Outcome<void> check_target(const std::string& address, const std::string& target);

// Attempts until one succeeds or the deadline passes, then the checked
// target. The deadline holds for every attempt's connect and reads too.
// Every failure is wrapped with the address's /json URL.
[[nodiscard]] Outcome<std::string> discover_target(const std::string& address,
                                                   const DiscoveryTiming& timing = {});

// A text quoted from the endpoint's answer, short and printable: its first
// 200 bytes with control characters escaped, and the whole length after.
[[nodiscard]] std::string excerpt(std::string_view text);

// `text` percent-encoded for a URL's query.
[[nodiscard]] std::string query_encoded(std::string_view text);

// The template (KORVEL_INSPECTOR_FRONTEND) with each "{ws}" replaced by the
// target percent-encoded, or the embedded frontend's entry document.
[[nodiscard]] std::string frontend_url(const std::string& target, const std::optional<std::string>& url_template);

}  // namespace korvel_inspector
