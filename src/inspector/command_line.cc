#include "inspector/command_line.h"

#include <arpa/inet.h>

#include <cstring>

namespace korvel_inspector {

Outcome<CommandLine> parse_command_line(const std::vector<std::string>& arguments) {
  CommandLine line;
  bool have_address = false;
  for (const std::string& argument : arguments) {
    if (argument == "--print-url") {
      line.print_only = true;
    } else if (!have_address && !argument.starts_with("--")) {
      line.address = argument;
      have_address = true;
    }
  }
  if (!have_address) return fail(std::string(kUsage));
  return line;
}

std::string address_host(std::string_view address) {
  if (address.starts_with('[')) {
    const std::size_t close = address.find("]:");
    if (close == std::string_view::npos) return {};
    return std::string(address.substr(1, close - 1));
  }
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  return std::string(address.substr(0, colon));
}

namespace {

// The text after the host's colon; empty when there is no host:port form.
std::string_view port_text(std::string_view address) {
  if (address_host(address).empty()) return {};
  return address.substr(address.rfind(':') + 1);
}

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::optional<std::uint16_t> address_port(std::string_view address) {
  const std::string_view text = port_text(address);
  if (!all_digits(text)) return std::nullopt;
  unsigned long value = 0;
  for (char c : text) {
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

Outcome<void> check_port(std::string_view address) {
  if (!all_digits(port_text(address)) || address_port(address)) return {};
  return fail("refusing to connect to " + std::string(address) + ": a port runs from 1 to 65535");
}

bool is_loopback_host(std::string_view host) {
  const std::string text(host);
  if (text == "localhost") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

Outcome<void> check_loopback(std::string_view address) {
  const std::string host = address_host(address);
  if (host.empty() || is_loopback_host(host)) return {};
  return fail("refusing to connect to " + std::string(address) +
              ": korvel_inspector only connects to the local machine (127.0.0.1, [::1] or localhost)");
}

}  // namespace korvel_inspector
