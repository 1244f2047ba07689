/*
 * Builds frames by appending to out, so several can be gathered in one buffer; the GMCP and MSDP
 * forms assemble a payload and leave the escaping to frame_subnegotiation.
 */
#include "core/telnet/telnet_framing.h"

#include "core/telnet/telnet_codes.h"

namespace korvel::telnet {

void frame_subnegotiation(std::uint8_t option, std::string_view payload, std::string& out) {
  out.reserve(out.size() + payload.size() + 5);
  out.push_back(static_cast<char>(kIac));
  out.push_back(static_cast<char>(kSb));
  out.push_back(static_cast<char>(option));
  for (const char c : payload) {
    out.push_back(c);
    // A single 0xFF would be read as the start of a command, so the payload bytes 41 FF 42 go out
    // as 41 FF FF 42.
    if (static_cast<std::uint8_t>(c) == kIac) out.push_back(c);
  }
  out.push_back(static_cast<char>(kIac));
  out.push_back(static_cast<char>(kSe));
}

void frame_message(std::string_view package, std::optional<std::string_view> data, std::string& out) {
  std::string payload(package);
  if (data) {
    payload.push_back(' ');
    payload.append(*data);
  }
  frame_subnegotiation(kOptGmcp, payload, out);
}

void frame_command(std::string_view name, std::span<const std::string_view> values, std::string& out) {
  // LIST with the one value REPORTABLE_VARIABLES becomes byte 1, LIST, byte 2,
  // REPORTABLE_VARIABLES.
  std::string payload;
  payload.push_back(static_cast<char>(msdp::kVar));
  payload.append(name);
  for (const auto value : values) {
    payload.push_back(static_cast<char>(msdp::kVal));
    payload.append(value);
  }
  frame_subnegotiation(kOptMsdp, payload, out);
}

}  // namespace korvel::telnet
