#pragma once

// What an isolate may do with its session: the fourteen capability flags of a
// package manifest, in manifest order. The main isolate holds every flag; a
// package isolate holds the flags of the permissions it was given. Each gated
// op tests one flag before it changes or reveals anything.

#include <array>
#include <cstdint>
#include <string_view>

#include "script/package/capabilities.h"

namespace korvel::ops {

enum class Capability : std::uint8_t {
  Aliases = 0,
  Triggers,
  Send,
  SendDirect,
  Echo,
  ReachOthers,
  ChangeDisplay,
  MapperRead,
  MapperWrite,
  Widgets,
  InteropRead,
  InteropWrite,
  Panes,
  GmcpSend,
};

inline constexpr std::size_t kCapabilityCount = 14;

// The word a refusal names. The widgets flag is refused by the widgets
// extension itself; "interop:read" is the store's word for flag 10, while the
// GMCP-enabled op says "interop-read" (see kGmcpInteropReadWord).
inline constexpr std::array<std::string_view, kCapabilityCount> kCapabilityWords = {
    "aliases",     "triggers",   "send",         "send-direct",   "echo",  "reach-others", "change-display",
    "mapper-read", "mapper-write", "widgets",    "interop:read",  "interop:write", "panes", "gmcp-send",
};
inline constexpr std::string_view kGmcpInteropReadWord = "interop-read";

constexpr std::string_view capability_word(Capability c) { return kCapabilityWords[static_cast<std::size_t>(c)]; }

struct KorvelGrants {
  std::array<bool, kCapabilityCount> flags{};

  bool has(Capability c) const { return flags[static_cast<std::size_t>(c)]; }

  static KorvelGrants all() {
    KorvelGrants g;
    g.flags.fill(true);
    return g;
  }
  static KorvelGrants none() { return {}; }
  static KorvelGrants from(const script::package::KorvelCapabilities& c) {
    return {{c.automations_aliases, c.automations_triggers, c.session_send, c.session_send_direct, c.session_echo,
             c.session_reach_others, c.display_change, c.mapper_read, c.mapper_write, c.widgets_create,
             c.interop_read, c.interop_write, c.panes_create, c.gmcp_send}};
  }

  friend bool operator==(const KorvelGrants&, const KorvelGrants&) = default;
};

}  // namespace korvel::ops
