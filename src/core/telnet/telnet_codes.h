#pragma once

// Telnet command bytes (RFC 854), the options the client knows and the MSDP
// framing bytes.

#include <cstddef>
#include <cstdint>

namespace korvel::telnet {

inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kGa = 249;
inline constexpr std::uint8_t kSe = 240;
inline constexpr std::uint8_t kEor = 239;
// NOP, DM, BRK, IP, AO, AYT, EC, EL: ignored.
inline constexpr std::uint8_t kNop = 241;
inline constexpr std::uint8_t kEl = 248;

inline constexpr std::uint8_t kOptEcho = 1;
inline constexpr std::uint8_t kOptSga = 3;
inline constexpr std::uint8_t kOptEor = 25;
inline constexpr std::uint8_t kOptMsdp = 69;
inline constexpr std::uint8_t kOptMssp = 70;
inline constexpr std::uint8_t kOptGmcp = 201;

namespace msdp {
inline constexpr std::uint8_t kVar = 1;
inline constexpr std::uint8_t kVal = 2;
inline constexpr std::uint8_t kTableOpen = 3;
inline constexpr std::uint8_t kTableClose = 4;
inline constexpr std::uint8_t kArrayOpen = 5;
inline constexpr std::uint8_t kArrayClose = 6;
}  // namespace msdp

// The largest subnegotiation payload the client keeps; longer ones are
// skipped so a hostile server cannot grow the buffer without bound.
inline constexpr std::size_t kSubnegotiationCap = 262'144;

}  // namespace korvel::telnet
