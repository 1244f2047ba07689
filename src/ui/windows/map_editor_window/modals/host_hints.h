#pragma once

// The game-server hosts a share may disclose to its recipients, so their
// client can place the maps on the matching server. None is disclosed
// unless the user ticks it: a host can be private (a localhost, a staging
// machine), and sending it cannot be undone.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/config/map_scopes.h"

namespace korvel::ui::map_editor_window::modals {

struct HostHintChoice {
  std::string host;  // trimmed, ASCII letters lower-cased
  bool disclose = false;
  friend bool operator==(const HostHintChoice&, const HostHintChoice&) = default;
};

// A configured server: its name and its server.json host.
struct ServerHost {
  std::string name;
  std::string host;
};

// One choice per entry key (a server name) whose server has a host, in key
// order; hosts equal after trimming and lower-casing are offered once.
[[nodiscard]] std::vector<HostHintChoice> disclose_hosts(const config::HostKeySet& entries,
                                                         const std::vector<ServerHost>& servers);
// The ticked hosts in list order; none (never an empty list) when no host
// is ticked, so the request leaves the field out.
[[nodiscard]] std::optional<std::vector<std::string>> checked_host_hints(const std::vector<HostHintChoice>& hints);
// Ticks or unticks the first choice of exactly that host; any other host
// changes nothing.
void toggle_host_hint(std::vector<HostHintChoice>& hints, const std::string& host, bool disclose);

inline constexpr const char* kDiscloseServersHint =
    "Recipients see the server names you tick, so their client can place the maps on the matching game "
    "automatically. None is sent unless you tick it; leave private hosts (a localhost or staging host, say) "
    "unticked.";

}  // namespace korvel::ui::map_editor_window::modals
