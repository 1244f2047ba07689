#pragma once

// Byte framing of what the client sends inside subnegotiations: raw option
// payloads, GMCP messages and MSDP commands. Output buffers hold raw bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvel::telnet {

// Appends IAC SB <option> <payload with every 0xFF doubled> IAC SE.
void frame_subnegotiation(std::uint8_t option, std::string_view payload, std::string& out);

// A GMCP message: the package name, then (when data is given, even empty)
// one space and the data.
void frame_message(std::string_view package, std::optional<std::string_view> data, std::string& out);

// An MSDP command: VAR <name> then VAL <value> for each value.
void frame_command(std::string_view name, std::span<const std::string_view> values, std::string& out);

}  // namespace korvel::telnet
