#pragma once

// The run-time aliases and triggers that modules and packages made in the
// server's live session, grouped by creator; fed by the session's
// automation broadcast (a snapshot, then deltas).

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/session/automation_summary.h"

namespace korvel::ui::automations_window::model {

struct LiveAutomation {
  session::AutomationBody body;
  session::SharedText pattern;
  bool enabled = true;
  bool guard_stopped = false;  // switched off by the session's send guard
};

struct CreatorAutomations {
  std::map<std::string, LiveAutomation> aliases;
  std::map<std::string, LiveAutomation> triggers;
};

struct OriginHash {
  std::size_t operator()(const session::Origin& o) const { return o.hash(); }
};

class LiveAutomations {
 public:
  void reset(const std::vector<session::AutomationSummary>& rows);
  void apply(const std::vector<session::AutomationDelta>& deltas);
  void upsert(const session::AutomationSummary& summary);

  [[nodiscard]] const CreatorAutomations* module(std::string_view name) const;
  // Any version of the package.
  [[nodiscard]] const CreatorAutomations* package(std::string_view owner, std::string_view name) const;
  [[nodiscard]] const std::unordered_map<session::Origin, CreatorAutomations, OriginHash>& creators() const {
    return creators_;
  }

 private:
  std::map<std::string, LiveAutomation>* kind_map(const session::Origin& origin, session::AutomationKind kind);
  // A record, once made, stays until the next snapshot, even when empty.
  std::unordered_map<session::Origin, CreatorAutomations, OriginHash> creators_;
};

}  // namespace korvel::ui::automations_window::model
