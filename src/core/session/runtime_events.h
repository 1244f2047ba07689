#pragma once

// What a session runtime broadcasts to automations windows: listings and
// changes of its automations, and snapshots of its interop catalogue.

#include <memory>
#include <variant>
#include <vector>

#include "core/session/automation_summary.h"

namespace korvel::store {
// Built by the runtime's drain point; readers include
// "core/store/runtime_catalogue.h" to look inside.
struct CatalogueSnapshot;
}  // namespace korvel::store

namespace korvel::session {

struct AutomationEvent {
  struct Snapshot {
    std::shared_ptr<const std::vector<session::AutomationSummary>> rows;
  };
  struct Deltas {
    std::shared_ptr<const std::vector<session::AutomationDelta>> deltas;
  };
  std::variant<Snapshot, Deltas> value;
};

struct CatalogueEvent {
  std::shared_ptr<const store::CatalogueSnapshot> snapshot;
};

inline constexpr std::size_t kAutomationBroadcastCapacity = 256;
inline constexpr std::size_t kCatalogueBroadcastCapacity = 4;

}  // namespace korvel::session
