// The store inspector: its opening, its folds and the snapshots it follows.

#include "ui/windows/automations_window/handlers.h"

namespace korvel::ui::automations_window {

Update handle(W& w, m::OpenStore&) {
  // The scene shows what the session sends while it is open: a snapshot
  // kept from an earlier visit would show a stale store as live.
  if (!std::holds_alternative<pane::Store>(w.pane)) w.catalogue.reset();
  clear_selection(w);
  w.selection = selection::Store{};
  w.pane = pane::Store{};
  return Update::none();
}

Update handle(W& w, m::ToggleStoreNode& m) {
  toggle(w.expanded_store_nodes, m.path);
  return Update::none();
}

Update handle(W& w, m::CatalogueUpdated& m) {
  w.catalogue = std::move(m.snapshot);
  return Update::none();
}

}  // namespace korvel::ui::automations_window
