#include "inspector/discovery.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "inspector/command_line.h"
#include "inspector/frontend_assets.h"
#include "inspector/utf8.h"

namespace korvel_inspector {

namespace {

std::string system_text(int err) { return std::strerror(err); }

// Closes the socket on every way out of an attempt.
struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

using Clock = std::chrono::steady_clock;

// An answer past the cap is final: the endpoint answered, and would again.
std::string too_long_text() {
  return "inspector /json answer is longer than " + std::to_string(kMaxResponseBytes) + " bytes";
}

// So is a connection the endpoint took and closed without a byte: it is
// there and refuses us (another user's session, or one shutting down), and
// asking again until the deadline only keeps the user waiting.
constexpr std::string_view kClosedText = "the inspector closed the connection without answering";

bool is_final(const Failure& failure) {
  return failure.messages.back() == too_long_text() || failure.messages.back() == kClosedText;
}

// Splits "host:port" ("[v6]:port") for the resolver.
bool split_address(const std::string& address, std::string& host, std::string& port) {
  host = address_host(address);
  if (host.empty()) return false;
  const auto number = address_port(address);
  if (!number) return false;
  port = std::to_string(*number);
  return true;
}

// Waits until `fd` is ready for `events`, for at most `limit` and never past
// `deadline`; false when the time ran out.
bool wait_ready(int fd, short events, std::chrono::milliseconds limit, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const auto wait = std::clamp(left, std::chrono::milliseconds(0), limit);
    pollfd entry{fd, events, 0};
    const int n = ::poll(&entry, 1, static_cast<int>(wait.count()));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return true;  // the next call on the socket reports it
  }
}

// Connects without blocking past the deadline.
bool connect_by(int fd, const addrinfo& at, Clock::time_point deadline, std::string& error) {
  if (::connect(fd, at.ai_addr, at.ai_addrlen) == 0) return true;
  if (errno != EINPROGRESS) {
    error = system_text(errno);
    return false;
  }
  if (!wait_ready(fd, POLLOUT, std::chrono::milliseconds::max(), deadline)) {
    error = "timed out connecting to the inspector";
    return false;
  }
  int err = 0;
  socklen_t size = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &size) != 0) err = errno;
  if (err == 0) return true;
  error = system_text(err);
  return false;
}

// Connects to the first loopback socket address that accepts.
Outcome<void> connect_loopback(const std::string& address, Socket& socket, Clock::time_point deadline) {
  const std::string context = "connect to inspector at " + address;
  std::string host, port;
  if (!split_address(address, host, port)) return std::unexpected(Failure{{context, "invalid socket address"}});
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    return std::unexpected(Failure{{context, ::gai_strerror(rc)}});
  }
  std::string last = "no loopback address to connect to";
  for (addrinfo* at = found; at != nullptr; at = at->ai_next) {
    char text[NI_MAXHOST] = {};
    if (::getnameinfo(at->ai_addr, at->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0 ||
        !is_loopback_host(text)) {
      continue;  // a name may resolve beyond this machine: never connect there
    }
    const int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol);
    if (fd < 0) {
      last = system_text(errno);
      continue;
    }
    if (connect_by(fd, *at, deadline, last)) {
      socket.fd = fd;
      ::freeaddrinfo(found);
      return {};
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return std::unexpected(Failure{{context, last}});
}

Outcome<std::string> exchange(const Socket& socket, const std::string& request, std::chrono::milliseconds read_timeout,
                              Clock::time_point deadline) {
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(socket.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_ready(socket.fd, POLLOUT, read_timeout, deadline)) return fail("timed out writing to the inspector");
      continue;
    }
    if (n < 0) return fail(system_text(errno));
    sent += static_cast<std::size_t>(n);
  }
  std::string response;
  char buffer[16384];
  for (;;) {
    // Each read waits up to the read timeout, and all of them together no
    // longer than discovery may: an answer trickled a byte at a time ends.
    if (!wait_ready(socket.fd, POLLIN, read_timeout, deadline)) return fail("timed out reading from the inspector");
    const ssize_t n = ::recv(socket.fd, buffer, sizeof buffer, 0);
    if (n == 0) break;
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n < 0) return fail(system_text(errno));
    if (response.size() + static_cast<std::size_t>(n) > kMaxResponseBytes) return fail(too_long_text());
    response.append(buffer, static_cast<std::size_t>(n));
  }
  if (response.empty()) return fail(std::string(kClosedText));
  if (!is_valid_utf8(response)) return fail("stream did not contain valid UTF-8");
  return response;
}

Outcome<std::string> fetch_targets_by(const std::string& address, const DiscoveryTiming& timing,
                                      Clock::time_point deadline) {
  Socket socket;
  if (auto connected = connect_loopback(address, socket, deadline); !connected) {
    return std::unexpected(connected.error());
  }
  auto response = exchange(socket, discovery_request(address), timing.read_timeout, deadline);
  if (!response) return std::unexpected(response.error());
  return response_body(*response);
}

// How deep the body's arrays and objects nest, strings skipped.
std::size_t nesting_depth(std::string_view body) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : body) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// The first "host:port" of a target, before its path.
std::string_view target_authority(std::string_view target) { return target.substr(0, target.find('/')); }

bool same_host(std::string a, std::string b) {
  std::ranges::transform(a, a.begin(), [](unsigned char c) { return std::tolower(c); });
  std::ranges::transform(b, b.begin(), [](unsigned char c) { return std::tolower(c); });
  return a == b;
}

}  // namespace

std::string excerpt(std::string_view text) {
  constexpr std::size_t kShown = 200;
  std::size_t cut = std::min(text.size(), kShown);
  while (cut < text.size() && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  std::string out;
  for (char c : text.substr(0, cut)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  if (cut < text.size()) out += "\u2026 (" + std::to_string(text.size()) + " bytes)";
  return out;
}

std::string discovery_request(std::string_view address) {
  return "GET /json HTTP/1.0\r\nHost: " + std::string(address) +
         "\r\nAccept: application/json\r\nConnection: close\r\n\r\n";
}

namespace {

// "HTTP/1.1 200 OK": the code itself is 200, not a "200" anywhere in the
// line ("HTTP/1.1 302 Found 200" is a redirect).
bool is_ok_status(std::string_view line) {
  if (!line.starts_with("HTTP/")) return false;
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return false;
  const std::string_view code = line.substr(space + 1, 4);
  return code == "200" || code == "200 ";
}

}  // namespace

Outcome<std::string> response_body(std::string_view response) {
  const std::size_t end = response.find("\r\n\r\n");
  if (end == std::string_view::npos) return fail("malformed HTTP response from inspector");
  const std::string_view head = response.substr(0, end);
  std::string_view status = head.substr(0, head.find('\n'));
  if (status.size() < head.size() && status.ends_with('\r')) status.remove_suffix(1);
  if (!is_ok_status(status)) {
    return fail("inspector returned non-200: " + excerpt(status));
  }
  return std::string(response.substr(end + 4));
}

Outcome<std::string> fetch_targets_once(const std::string& address, const DiscoveryTiming& timing) {
  return fetch_targets_by(address, timing, Clock::now() + timing.deadline);
}

Outcome<std::string> extract_target(const std::string& body) {
  if (nesting_depth(body) > kMaxJsonDepth) {
    return fail("inspector /json nests deeper than " + std::to_string(kMaxJsonDepth) + " levels: " + excerpt(body));
  }
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(Failure{{"inspector /json was not valid JSON", excerpt(e.what())}});
  }
  const auto* url = document.is_array() && !document.empty() && document[0].is_object() &&
                            document[0].contains("webSocketDebuggerUrl")
                        ? &document[0]["webSocketDebuggerUrl"]
                        : nullptr;
  if (url == nullptr || !url->is_string()) return fail("no webSocketDebuggerUrl in inspector /json: " + excerpt(body));
  std::string target = url->get<std::string>();
  if (target.starts_with("ws://")) {
    target.erase(0, 5);
  } else if (target.starts_with("wss://")) {
    target.erase(0, 6);
  }
  return target;
}

Outcome<void> check_target(const std::string& address, const std::string& target) {
  const std::string_view authority = target_authority(target);
  const std::string host = address_host(authority);
  const auto port = address_port(authority);
  const std::string given = address_host(address);
  // The name "localhost" is answered with the address it resolved to.
  const bool host_ok = is_loopback_host(host) && (same_host(host, given) || same_host(given, "localhost"));
  if (!host_ok || !port || port != address_port(address)) {
    return fail("refusing the inspector's target " + excerpt(target) + ": it is not a WebSocket at " + address);
  }
  return {};
}

Outcome<std::string> discover_target(const std::string& address, const DiscoveryTiming& timing) {
  const std::string context = "failed to read inspector targets from http://" + address + "/json";
  const auto deadline = Clock::now() + timing.deadline;
  // What the last attempt that was answered at all got (a 404, a response
  // that does not parse): an attempt the deadline cut short says only that
  // time ran out, and that is not the reason discovery failed.
  std::optional<Failure> answered;
  for (;;) {
    auto body = fetch_targets_by(address, timing, deadline);
    if (body) {
      auto target = extract_target(*body);
      if (!target) return std::unexpected(target.error().wrapped(context));
      if (auto checked = check_target(address, *target); !checked) {
        return std::unexpected(checked.error().wrapped(context));
      }
      return target;
    }
    const bool timed_out = body.error().messages.back().starts_with("timed out");
    if (!timed_out) answered = body.error();
    const Failure& said = timed_out && answered ? *answered : body.error();
    if (Clock::now() >= deadline || is_final(body.error())) return std::unexpected(said.wrapped(context));
    std::this_thread::sleep_until(std::min(Clock::now() + timing.pause, deadline));
    // No attempt starts with no time left: it could only time out.
    if (Clock::now() >= deadline) return std::unexpected(said.wrapped(context));
  }
}

std::string query_encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Unreserved characters, and those a query keeps as they are.
    if (std::isalnum(byte) || std::strchr("-._~:/@", c) != nullptr) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

std::string frontend_url(const std::string& target, const std::optional<std::string>& url_template) {
  const std::string ws = query_encoded(target);
  if (!url_template) {
    return std::string(kFrontendScheme) + "://localhost/js_app.html?ws=" + ws + "&experiments=true&v8only=true";
  }
  std::string url;
  std::string_view rest = *url_template;
  for (std::size_t at; (at = rest.find("{ws}")) != std::string_view::npos; rest.remove_prefix(at + 4)) {
    url.append(rest.substr(0, at));
    url.append(ws);
  }
  url.append(rest);
  return url;
}

}  // namespace korvel_inspector
