#pragma once

// What a session runtime broadcasts to automations windows: listings and
// changes of its automations, and snapshots of its interop catalogue.

#include <memory>
#include <variant>
#include <vector>

namespace korvel::automation {
struct AutomationSummary;
struct AutomationDelta;
}  // namespace korvel::automation

namespace korvel::runtime {
struct CatalogueSnapshot;
}

namespace korvel::session {

struct AutomationEvent {
  struct Snapshot {
    std::shared_ptr<const std::vector<automation::AutomationSummary>> rows;
  };
  struct Deltas {
    std::shared_ptr<const std::vector<automation::AutomationDelta>> deltas;
  };
  std::variant<Snapshot, Deltas> value;
};

struct CatalogueEvent {
  std::shared_ptr<const runtime::CatalogueSnapshot> snapshot;
};

inline constexpr std::size_t kAutomationBroadcastCapacity = 256;
inline constexpr std::size_t kCatalogueBroadcastCapacity = 4;

}  // namespace korvel::session
