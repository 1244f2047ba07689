// The sidebar's folds, search, filter and create menu, and the opening of
// a run-time automation from its creator rows.

#include "ui/windows/automations_window/handlers.h"

namespace korvel::ui::automations_window {

// Selection and pane get the same creator, name and kind, the three values creator_rows compares
// to mark the selected row.
Update handle(W& w, m::OpenCreatorAutomation& m) {
  clear_selection(w);
  w.selection = selection::CreatorAutomation{m.creator, m.name, m.kind};
  w.pane = pane::CreatorAutomation{m.creator, m.name, m.kind};
  return Update::none();
}

// The set holds the folded folders by full path, so a folder it does not name is open.
Update handle(W& w, m::ToggleFolderCollapsed& m) {
  toggle(w.collapsed_folders, m.path);
  return Update::none();
}

// The opposite sense to folders: the set holds the open groups, so a group starts folded.
Update handle(W& w, m::ToggleCreatorGroup& m) {
  toggle(w.expanded_creators, m.key);
  return Update::none();
}

Update handle(W& w, m::ShowAllCreatorRows& m) {
  toggle(w.creators_showing_all, m.key);
  return Update::none();
}

// The rows of unplaced items send this message too, so it can come with no load errors; selection
// and pane then stay as they are.
Update handle(W& w, m::ShowLoadErrors&) {
  if (!w.load_errors || w.load_errors->empty()) return Update::none();
  clear_selection(w);
  w.selection = selection::None{};
  w.pane = pane::LoadErrors{w.load_errors};
  return Update::none();
}

Update handle(W& w, m::ToggleCreateMenu&) {
  w.create_menu_open = !w.create_menu_open;
  return Update::none();
}

Update handle(W& w, m::SearchChanged& m) {
  w.search = std::move(m.text);
  return Update::none();
}

Update handle(W& w, m::ClearSearch&) {
  w.search.clear();
  return Update::none();
}

Update handle(W& w, m::SetSidebarFilter& m) {
  w.sidebar_filter = m.filter;
  return Update::none();
}

}  // namespace korvel::ui::automations_window
