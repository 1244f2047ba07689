#pragma once

// The singleton reservations of one script engine: a creation asked to be
// the only one of its name takes a key here, and every later singleton
// creation of that key is refused until the engine is rebuilt. Every isolate
// of the engine shares the one set; keys are never removed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "core/session/automation_summary.h"
#include "core/session/isolate_id.h"

namespace korvel::ops {

struct SingletonKey {
  // The creator without a package's version: every version shares its keys.
  session::Origin origin;
  session::AutomationKind kind = session::AutomationKind::Alias;
  std::string name;
  friend bool operator==(const SingletonKey&, const SingletonKey&) = default;
};

struct SingletonKeyHash {
  std::size_t operator()(const SingletonKey& key) const;
};

class AutomationSingletons {
 public:
  // True when the creation may go ahead: always without `singleton`, else
  // when the key was free (it is taken now).
  bool reserve(bool singleton, const session::Origin& origin, session::AutomationKind kind, const std::string& name);

 private:
  std::unordered_set<SingletonKey, SingletonKeyHash> keys_;
};

using SharedSingletons = std::shared_ptr<AutomationSingletons>;

}  // namespace korvel::ops
