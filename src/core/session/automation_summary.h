#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/session/isolate_id.h"

namespace korvel::session {

enum class AutomationKind : std::uint8_t {
  Alias = 0,
  Trigger = 1,
};

// What an automation runs, for display in the automations window.
struct AutomationBody {
  struct Text {
    SharedText text;
  };
  struct Code {
    std::optional<SharedText> source;
  };
  struct Empty {};
  std::variant<Text, Code, Empty> value;
};

struct AutomationSummary {
  AutomationBody body;
  std::string name;
  session::Origin origin;
  // Plain patterns, then raw patterns, joined with " | "; no anti-patterns.
  SharedText patterns;
  bool enabled = true;
  AutomationKind kind = AutomationKind::Trigger;
  // Switched off by the guard against triggers that flood the game.
  bool guard_stopped = false;
};

// One change recorded for the automations window.
struct AutomationDelta {
  struct Upserted {
    AutomationSummary summary;
  };
  struct EnabledChanged {
    std::string name;
    session::Origin origin;
    bool enabled = true;
    AutomationKind kind = AutomationKind::Trigger;
    bool guard_stopped = false;
  };
  struct Removed {
    std::string name;
    session::Origin origin;
    AutomationKind kind = AutomationKind::Trigger;
  };
  std::variant<Upserted, EnabledChanged, Removed> value;
};

}  // namespace korvel::session
