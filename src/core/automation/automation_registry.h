#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/session/automation_summary.h"
#include "core/session/isolate_id.h"

namespace korvel::automation {

// Who created an automation: the same name may exist once per creator.
struct CreatorKey {
  session::IsolateId isolate;
  session::Origin origin;
  friend bool operator==(const CreatorKey&, const CreatorKey&) = default;
};

struct CreatorKeyHash {
  std::size_t operator()(const CreatorKey& key) const {
    const std::size_t h = key.isolate.hash();
    return h ^ (key.origin.hash() + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

template <class T>
using ByCreator = std::unordered_map<CreatorKey, std::unordered_map<std::string, T>, CreatorKeyHash>;

struct AutomationEntry {
  // The source text of the first plain pattern; empty when there is none.
  std::string pattern;
  bool enabled = true;
  // Switched off by the send guard (then not enabled either).
  bool guard_stopped = false;
};

// What script operations may ask synchronously about automations: whether one
// exists, whether it is enabled, and its first pattern. The trigger manager
// keeps it current; inner maps that become empty stay in place.
struct AutomationRegistry {
  ByCreator<AutomationEntry> aliases;
  ByCreator<AutomationEntry> triggers;

  ByCreator<AutomationEntry>& of(session::AutomationKind kind) {
    return kind == session::AutomationKind::Alias ? aliases : triggers;
  }
  const ByCreator<AutomationEntry>& of(session::AutomationKind kind) const {
    return kind == session::AutomationKind::Alias ? aliases : triggers;
  }
  const AutomationEntry* find(session::AutomationKind kind, const session::IsolateId& isolate,
                              const session::Origin& origin, const std::string& name) const {
    const auto& map = of(kind);
    const auto inner = map.find(CreatorKey{isolate, origin});
    if (inner == map.end()) return nullptr;
    const auto entry = inner->second.find(name);
    return entry == inner->second.end() ? nullptr : &entry->second;
  }
};

// Lives on the runtime thread; the script host holds a second handle.
using SharedAutomationRegistry = std::shared_ptr<AutomationRegistry>;

}  // namespace korvel::automation
