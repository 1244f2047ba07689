#pragma once

// The pane namespace of a calling isolate: the user's for the main isolate,
// the package's (owner and name, no version) for a package isolate.

#include "core/session/isolate_id.h"
#include "core/session/pane_def.h"

namespace korvel::ops {

inline runtime::PaneNamespace pane_namespace_of(const runtime::IsolateId& isolate) {
  if (const auto* package = isolate.as_package()) {
    return runtime::PaneNamespace::package(std::string(package->owner()), std::string(package->name()));
  }
  return runtime::PaneNamespace::user();
}

}  // namespace korvel::ops
