/*
 * Keeps a map from each creator to its aliases and triggers by name. A snapshot rebuilds it in
 * reset, and apply then changes it delta by delta, in the order given. The lookups hand out
 * pointers into that same map, so a pointer holds only until the next reset clears it.
 */
#include "ui/windows/automations_window/model/live_automations.h"

#include "base/overloaded.h"

namespace korvel::ui::automations_window::model {

namespace {

std::map<std::string, LiveAutomation>& of_kind(CreatorAutomations& c, session::AutomationKind kind) {
  return kind == session::AutomationKind::Alias ? c.aliases : c.triggers;
}

}  // namespace

// The first automation of a creator makes its record. One already held under the same kind and
// name is replaced whole, its enabled and guard_stopped flags included.
void LiveAutomations::upsert(const session::AutomationSummary& s) {
  of_kind(creators_[s.origin], s.kind).insert_or_assign(s.name, LiveAutomation{s.body, s.patterns, s.enabled, s.guard_stopped});
}

void LiveAutomations::reset(const std::vector<session::AutomationSummary>& rows) {
  creators_.clear();
  for (const auto& row : rows) upsert(row);
}

// Gives null for an unknown creator instead of making an empty record, so a switch or removal that
// matches nothing leaves creators_ as it was.
std::map<std::string, LiveAutomation>* LiveAutomations::kind_map(const session::Origin& origin,
                                                                 session::AutomationKind kind) {
  auto it = creators_.find(origin);
  return it == creators_.end() ? nullptr : &of_kind(it->second, kind);
}

void LiveAutomations::apply(const std::vector<session::AutomationDelta>& deltas) {
  for (const auto& delta : deltas) {
    std::visit(Overloaded{[&](const session::AutomationDelta::Upserted& u) { upsert(u.summary); },
                          [&](const session::AutomationDelta::EnabledChanged& e) {
                            auto* map = kind_map(e.origin, e.kind);
                            if (!map) return;
                            if (auto it = map->find(e.name); it != map->end()) {
                              it->second.enabled = e.enabled;
                              it->second.guard_stopped = e.guard_stopped;
                            }
                          },
                          [&](const session::AutomationDelta::Removed& r) {
                            if (auto* map = kind_map(r.origin, r.kind)) map->erase(r.name);
                          }},
               delta.value);
  }
}

const CreatorAutomations* LiveAutomations::module(std::string_view name) const {
  auto it = creators_.find(session::Origin::module(std::string(name)));
  return it == creators_.end() ? nullptr : &it->second;
}

const CreatorAutomations* LiveAutomations::package(std::string_view owner, std::string_view name) const {
  // Owner and name alone do not make an origin to look up, so the records are compared one by one
  // until the first match.
  for (const auto& [origin, record] : creators_) {
    const auto* p = origin.as_package();
    if (p && p->owner == owner && p->name == name) return &record;
  }
  return nullptr;
}

}  // namespace korvel::ui::automations_window::model
