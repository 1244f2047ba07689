#pragma once

// The pane namespace of a calling isolate: the user's for the main isolate,
// the package's (owner and name, no version) for a package isolate.

#include "core/session/isolate_id.h"
#include "core/session/pane_def.h"

namespace korvel::ops {

inline session::PaneNamespace pane_namespace_of(const session::IsolateId& isolate) {
  if (const auto* package = isolate.as_package()) {
    return session::PaneNamespace::package(std::string(package->owner()), std::string(package->name()));
  }
  return session::PaneNamespace::user();
}

}  // namespace korvel::ops
