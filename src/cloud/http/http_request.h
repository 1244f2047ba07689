#pragma once

// One HTTP exchange as the client sends it: method, absolute URL, headers,
// an optional body, and the limits the transfer runs under.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel::cloud::http {

enum class Method { Get, Post, Put, Patch, Delete };

std::string_view method_name(Method method);

// Whether sending the request twice may do its work twice. Such a request
// goes out once: an answer lost on the way is an error (kAnswerLost), never
// a second send.
[[nodiscard]] constexpr bool changes_something(Method method) { return method != Method::Get; }

// Ends the error of a request that changes something when it was sent but
// no answer came, so the user checks before trying again.
inline constexpr std::string_view kAnswerLost = "the service may have done it: check before trying again";

inline constexpr std::size_t kMiB = std::size_t{1} << 20;

// Every transfer ends: a server that does not answer, or stops sending
// halfway, cannot hold a request (and whoever waits on it) forever, and an
// answer larger than its use cannot exhaust memory.
struct HttpLimits {
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(10);
  // From the start of the request to the last byte of the body.
  std::chrono::milliseconds total_timeout = std::chrono::seconds(60);
  // Ends a transfer that has received nothing for this long.
  std::chrono::seconds stall_timeout = std::chrono::seconds(30);
  std::size_t max_body_bytes = 16 * kMiB;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  Method method = Method::Get;
  std::string url;
  Headers headers;
  std::optional<std::string> body;
  HttpLimits limits;
};

}  // namespace korvel::cloud::http
