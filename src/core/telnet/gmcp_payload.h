#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvel::telnet {

// One GMCP message as received: the package name and the JSON text after it.
struct GmcpPayload {
  std::string package;
  std::optional<std::string> data;
};

// Splits a GMCP subnegotiation payload at its first space. Both parts are
// trimmed; empty data counts as absent. A payload without a package gives
// nothing.
std::optional<GmcpPayload> parse_gmcp_payload(std::string_view payload);

// "Core.Ping" in any ASCII case: the server asks for a ping reply.
bool is_core_ping(std::string_view package);

}  // namespace korvel::telnet
