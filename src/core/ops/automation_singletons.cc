/*
 * Decides whether an automation creation may go ahead by inserting its key into the set, so
 * checking and reserving are one step.
 */
#include "core/ops/automation_singletons.h"

#include <functional>

namespace korvel::ops {

std::size_t SingletonKeyHash::operator()(const SingletonKey& key) const {
  std::size_t h = key.origin.hash();
  h ^= std::hash<std::string>()(key.name) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h ^ static_cast<std::size_t>(key.kind);
}

bool AutomationSingletons::reserve(bool singleton, const session::Origin& origin, session::AutomationKind kind,
                                   const std::string& name) {
  if (!singleton) return true;
  session::Origin versionless = origin;
  // Blanking the version makes 1.0 and 2.0 of a package compete for one key; other origins are
  // used unchanged.
  if (const auto* p = origin.as_package()) versionless = session::Origin::package(p->owner, p->name, "");
  return keys_.insert(SingletonKey{std::move(versionless), kind, name}).second;
}

}  // namespace korvel::ops
