/*
 * Builds and compares the identities panes are filed under; equality and hashing both read the
 * texts, not the pointers, so separately built equal namespaces find the same entry.
 */
#include "core/session/pane_def.h"

#include <functional>

#include <fmt/format.h>

namespace korvel::session {

std::string pane_key_display(PaneKey key) { return fmt::format("pane#{}", key); }

PaneNamespace PaneNamespace::package(std::string owner, std::string name) {
  PaneNamespace ns;
  ns.owner_ = std::make_shared<const std::string>(std::move(owner));
  ns.name_ = std::make_shared<const std::string>(std::move(name));
  return ns;
}

const std::string& PaneNamespace::owner() const {
  // Static, so the returned reference stays valid when there is no owner text.
  static const std::string empty;
  return owner_ ? *owner_ : empty;
}

const std::string& PaneNamespace::name() const {
  static const std::string empty;
  return name_ ? *name_ : empty;
}

bool operator==(const PaneNamespace& a, const PaneNamespace& b) {
  // A package with empty texts still differs from the user: its pointers are set, though both read
  // as "".
  if (a.is_user() || b.is_user()) return a.is_user() == b.is_user();
  return a.owner() == b.owner() && a.name() == b.name();
}

std::size_t PaneNamespaceHash::operator()(const PaneNamespace& ns) const {
  if (ns.is_user()) return 0x9e3779b97f4a7c15ULL;
  const std::size_t h = std::hash<std::string>{}(ns.owner());
  return h ^ (std::hash<std::string>{}(ns.name()) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

}  // namespace korvel::session
