#include "inspector/discovery.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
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

// Splits "host:port" ("[v6]:port") for the resolver.
bool split_address(const std::string& address, std::string& host, std::string& port) {
  host = address_host(address);
  if (host.empty()) return false;
  const std::size_t colon = address.rfind(':');
  port = address.substr(colon + 1);
  return !port.empty() && port.find_first_not_of("0123456789") == std::string::npos;
}

// Connects to the first loopback socket address that accepts.
Outcome<void> connect_loopback(const std::string& address, Socket& socket) {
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
    const int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
    if (fd < 0) {
      last = system_text(errno);
      continue;
    }
    if (::connect(fd, at->ai_addr, at->ai_addrlen) == 0) {
      socket.fd = fd;
      ::freeaddrinfo(found);
      return {};
    }
    last = system_text(errno);
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return std::unexpected(Failure{{context, last}});
}

Outcome<std::string> exchange(const Socket& socket, const std::string& request,
                              std::chrono::milliseconds read_timeout) {
  timeval tv{};
  tv.tv_sec = read_timeout.count() / 1000;
  tv.tv_usec = (read_timeout.count() % 1000) * 1000;
  if (::setsockopt(socket.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return fail(system_text(errno));
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(socket.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(system_text(errno));
    sent += static_cast<std::size_t>(n);
  }
  std::string response;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::recv(socket.fd, buffer, sizeof buffer, 0);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno == EAGAIN || errno == EWOULDBLOCK ? "timed out reading from the inspector"
                                                                     : system_text(errno));
    response.append(buffer, static_cast<std::size_t>(n));
  }
  if (!is_valid_utf8(response)) return fail("stream did not contain valid UTF-8");
  return response;
}

}  // namespace

std::string discovery_request(std::string_view address) {
  return "GET /json HTTP/1.0\r\nHost: " + std::string(address) +
         "\r\nAccept: application/json\r\nConnection: close\r\n\r\n";
}

Outcome<std::string> response_body(std::string_view response) {
  const std::size_t end = response.find("\r\n\r\n");
  if (end == std::string_view::npos) return fail("malformed HTTP response from inspector");
  const std::string_view head = response.substr(0, end);
  std::string_view status = head.substr(0, head.find('\n'));
  if (status.size() < head.size() && status.ends_with('\r')) status.remove_suffix(1);
  if (status.find("200") == std::string_view::npos) {
    return fail("inspector returned non-200: " + std::string(status));
  }
  return std::string(response.substr(end + 4));
}

Outcome<std::string> fetch_targets_once(const std::string& address, const DiscoveryTiming& timing) {
  Socket socket;
  if (auto connected = connect_loopback(address, socket); !connected) return std::unexpected(connected.error());
  auto response = exchange(socket, discovery_request(address), timing.read_timeout);
  if (!response) return std::unexpected(response.error());
  return response_body(*response);
}

Outcome<std::string> extract_target(const std::string& body) {
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(Failure{{"inspector /json was not valid JSON", e.what()}});
  }
  const auto* url = document.is_array() && !document.empty() && document[0].is_object() &&
                            document[0].contains("webSocketDebuggerUrl")
                        ? &document[0]["webSocketDebuggerUrl"]
                        : nullptr;
  if (url == nullptr || !url->is_string()) return fail("no webSocketDebuggerUrl in inspector /json: " + body);
  std::string target = url->get<std::string>();
  if (target.starts_with("ws://")) {
    target.erase(0, 5);
  } else if (target.starts_with("wss://")) {
    target.erase(0, 6);
  }
  return target;
}

Outcome<std::string> discover_target(const std::string& address, const DiscoveryTiming& timing) {
  const std::string context = "failed to read inspector targets from http://" + address + "/json";
  const auto deadline = std::chrono::steady_clock::now() + timing.deadline;
  for (;;) {
    auto body = fetch_targets_once(address, timing);
    if (body) {
      auto target = extract_target(*body);
      if (!target) return std::unexpected(target.error().wrapped(context));
      return target;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(body.error().wrapped(context));
    std::this_thread::sleep_for(timing.pause);
  }
}

std::string frontend_url(const std::string& target, const std::optional<std::string>& url_template) {
  if (!url_template) {
    return std::string(kFrontendScheme) + "://localhost/js_app.html?ws=" + target + "&experiments=true&v8only=true";
  }
  std::string url;
  std::string_view rest = *url_template;
  for (std::size_t at; (at = rest.find("{ws}")) != std::string_view::npos; rest.remove_prefix(at + 4)) {
    url.append(rest.substr(0, at));
    url.append(target);
  }
  url.append(rest);
  return url;
}

}  // namespace korvel_inspector
