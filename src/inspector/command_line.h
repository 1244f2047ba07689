#pragma once

// The command line of korvel_inspector: an optional "--print-url" and one
// inspector address, host:port. Only loopback hosts are accepted: the
// endpoint is a session's own, and nothing on another machine may be asked
// for targets or handed to the frontend.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inspector/failure.h"

namespace korvel_inspector {

inline constexpr std::string_view kUsage =
    "usage: korvel_inspector [--print-url] <inspector-http-addr e.g. 127.0.0.1:9229>";

struct CommandLine {
  bool print_only = false;
  std::string address;  // verbatim
};

// Fails with the usage text when no address is given.
[[nodiscard]] Outcome<CommandLine> parse_command_line(const std::vector<std::string>& arguments);

// The host part of "host:port" ("[::1]:9229" gives "::1"); empty when the
// text has no such form.
[[nodiscard]] std::string address_host(std::string_view address);

// True for 127.0.0.0/8, ::1, IPv4-mapped loopback and the name "localhost".
[[nodiscard]] bool is_loopback_host(std::string_view host);

// The port of "host:port" when it is a number from 1 to 65535; none for
// every other text.
[[nodiscard]] std::optional<std::uint16_t> address_port(std::string_view address);

// Refuses an address whose port is a number outside 1 to 65535 (which the
// resolver would take modulo 65536), before any request. Texts with no
// numeric port are left to the connection attempt.
[[nodiscard]] Outcome<void> check_port(std::string_view address);

// Refuses an address whose host is not a loopback one, before any request.
// Texts with no host:port form pass: the connection attempt reports them.
[[nodiscard]] Outcome<void> check_loopback(std::string_view address);

}  // namespace korvel_inspector
