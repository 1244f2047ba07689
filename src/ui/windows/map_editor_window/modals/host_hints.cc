/*
 * Builds the list of hosts a share may disclose, all unticked, flips single ticks and gathers the
 * ticked ones for the request.
 */
#include "ui/windows/map_editor_window/modals/host_hints.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/unicode_space.h"

namespace korvel::ui::map_editor_window::modals {

std::vector<HostHintChoice> disclose_hosts(const config::HostKeySet& entries, const std::vector<ServerHost>& servers) {
  std::vector<HostHintChoice> out;
  for (const std::string& key : entries) {
    // A key that names no configured server is skipped.
    const auto server = std::ranges::find(servers, key, &ServerHost::name);
    if (server == servers.end()) continue;
    std::string host = ascii_lower(trim_unicode_space(server->host));
    if (host.empty()) continue;
    // The comparison is on the cleaned host, so servers with "Mud.example " and "mud.example" give
    // one choice, at the place of the first key.
    if (std::ranges::find(out, host, &HostHintChoice::host) != out.end()) continue;
    out.push_back({std::move(host), false});
  }
  return out;
}

std::optional<std::vector<std::string>> checked_host_hints(const std::vector<HostHintChoice>& hints) {
  std::vector<std::string> out;
  for (const HostHintChoice& h : hints) {
    if (h.disclose) out.push_back(h.host);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

void toggle_host_hint(std::vector<HostHintChoice>& hints, const std::string& host, bool disclose) {
  const auto it = std::ranges::find(hints, host, &HostHintChoice::host);
  // A host no longer in the list is ignored.
  if (it != hints.end()) it->disclose = disclose;
}

}  // namespace korvel::ui::map_editor_window::modals
