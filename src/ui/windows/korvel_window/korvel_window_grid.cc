// The main window's pane grid and active session: the grid is rebuilt from
// the layout after every structural change, and a user's resize flows back
// into the layout without a rebuild.

#include <algorithm>
#include <cmath>

#include "base/overloaded.h"
#include "ui/prefs/terminal_prefs.h"
#include "ui/windows/korvel_window/korvel_window_handlers.h"

namespace korvel::ui {
namespace {

using korvel_window::Message;
using korvel_window::PaneHandle;
using layout::PaneRef;
using Task = window_kit::Task<Message>;
namespace window_command = window_kit::window_command;

// Walks depth first, first child before second, so `out` lists the panes in the order that lay_out
// later emits regions. `next` is the caller's running counter and is advanced in place: starting
// at 7, a split of A and a nested split of B and C gives A 7, B 8, C 9 and leaves 10.
void number_panes(layout::GridTree& tree, PaneHandle& next, std::vector<std::pair<PaneHandle, PaneRef>>& out) {
  if (auto* pane = std::get_if<layout::GridTree::Pane>(&tree.value)) {
    pane->handle = next++;
    out.emplace_back(pane->handle, pane->pane);
    return;
  }
  auto& split = std::get<layout::GridTree::Split>(tree.value);
  if (split.first) number_panes(*split.first, next, out);
  if (split.second) number_panes(*split.second, next, out);
}

// The pointer reaches into the tree passed in, so it must be used before that tree is replaced.
// Null means that no split carries the id.
layout::GridTree::Split* find_split(layout::GridTree& tree, layout::SplitId id) {
  auto* split = std::get_if<layout::GridTree::Split>(&tree.value);
  if (split == nullptr) return nullptr;
  if (split->id == id) return split;
  if (split->first) {
    if (auto* found = find_split(*split->first, id)) return found;
  }
  if (split->second) return find_split(*split->second, id);
  return nullptr;
}

// Splits `bounds` between the two children of a split and recurses until a pane takes what is
// left. Since `bounds` is passed by value, a leaf can stamp its handle on it and store it.
void lay_out(const layout::GridTree& tree, korvel_window::PaneGrid::Region bounds, float spacing, float min_size,
             std::vector<korvel_window::PaneGrid::Region>& out) {
  if (const auto* pane = std::get_if<layout::GridTree::Pane>(&tree.value)) {
    bounds.pane = pane->handle;
    out.push_back(bounds);
    return;
  }
  const auto& split = std::get<layout::GridTree::Split>(tree.value);
  // The axis is that of the divider: a vertical one puts the children side by side and shares out
  // the width.
  const bool side_by_side = split.axis == layout::Axis::Vertical;
  const float extent = side_by_side ? bounds.width : bounds.height;
  // The ratio places the middle of the gap, so half the spacing comes off the first child. With
  // extent 1000, ratio 0.5 and spacing 4, first is 498 and second is 1000 - 498 - 4 = 498.
  float first = std::round(extent * split.ratio - spacing / 2.0F);
  // The minimum holds only where both children can have it; otherwise the clamp's lower bound
  // would exceed its upper one, which std::clamp does not allow. With extent 300, spacing 4 and
  // minimum 100, a ratio of 0.9 asks for 268 and gets 196, leaving 100 for the second.
  if (extent - spacing >= 2.0F * min_size) first = std::clamp(first, min_size, extent - spacing - min_size);
  // Covers the extents too small for the minimum. When even the spacing does not fit, the upper
  // bound becomes 0 and both children end up with no size.
  first = std::clamp(first, 0.0F, std::max(extent - spacing, 0.0F));
  const float second = std::max(extent - first - spacing, 0.0F);
  auto a = bounds;
  auto b = bounds;
  if (side_by_side) {
    a.width = first;
    b.x = bounds.x + first + spacing;
    b.width = second;
  } else {
    a.height = first;
    b.y = bounds.y + first + spacing;
    b.height = second;
  }
  // A missing child leaves its share of the bounds empty; its sibling does not grow into it.
  if (split.first) lay_out(*split.first, a, spacing, min_size, out);
  if (split.second) lay_out(*split.second, b, spacing, min_size, out);
}

// A session counts with whichever of its panes is a leaf, while the focus checks further down ask
// for its pane 0 in particular.
bool has_leaf_of(const layout::WindowLayout& layout, session::SessionId session) {
  std::vector<PaneRef> leaves;
  for (const auto& cluster : layout.clusters) cluster.node.collect_into(leaves);
  return std::ranges::any_of(leaves, [&](const PaneRef& p) { return p.session == session; });
}

}  // namespace

namespace korvel_window {

// Handles are renumbered by rebuild_grid, so input that names a pane of an earlier grid can end
// here with nullopt, which the handlers take as nothing to do.
std::optional<PaneRef> PaneGrid::pane(PaneHandle handle) const {
  for (const auto& [h, p] : panes) {
    if (h == handle) return p;
  }
  return std::nullopt;
}

std::optional<PaneHandle> PaneGrid::handle_of(PaneRef pane) const {
  for (const auto& [h, p] : panes) {
    if (p == pane) return h;
  }
  return std::nullopt;
}

// Changes the ratio alone, so the pane list and its handles stay valid. The ratio is stored as
// given; limits are applied when lay_out turns it into sizes.
bool PaneGrid::move_split(layout::SplitId split, float ratio) {
  auto* found = find_split(tree, split);
  if (found == nullptr) return false;
  found->ratio = ratio;
  return true;
}

// Computed afresh from the current ratios, so a preceding move_split shows in the next call.
std::vector<PaneGrid::Region> PaneGrid::regions(float width, float height, float spacing, float min_size) const {
  std::vector<Region> out;
  lay_out(tree, Region{0, 0.0F, 0.0F, width, height}, spacing, min_size, out);
  return out;
}

Update handle(KorvelWindow& w, FocusSession& m, Sessions& sessions) { return w.set_active_session(m.session, sessions); }

// Close is not passed to the session but handed up as an event. Other messages go to the session,
// and a map location does both. It is read before the message is moved into the session's update.
Update handle(KorvelWindow&, Session& m, Sessions& sessions) {
  if (std::holds_alternative<sessions::Close>(m.message)) return Update::with_event(action::CloseSession{m.session});
  Update out;
  if (const auto* location = std::get_if<sessions::MapLocation>(&m.message)) {
    // Announced even when the session is already gone.
    out.event = action::BroadcastLocation{location->area, location->room};
  }
  if (auto* session = sessions.get_mut(m.session)) {
    // The id is copied for the lambda, which may run after this handler has returned and `m` is
    // gone.
    const SessionId sid = m.session;
    out.task = session->update(std::move(m.message)).map([sid](sessions::Message inner) -> Message {
      return Session{std::move(inner), sid};
    });
  }
  return out;
}

Update handle(KorvelWindow& w, PaneClicked& m, Sessions& sessions) {
  if (!w.pane_grid) return {};
  const auto pane = w.pane_grid->pane(m.pane);
  if (!pane) return {};
  // The menu stays as the user left it. A click on the active session's pane leaves the focus alone.
  if (w.active_session == pane->session) return {};
  return w.set_active_session(pane->session, sessions);
}

// A pick is announced only if its handle is still in the grid. A drop ends the drag even when
// apply_native_drop rejects the target, so whoever was told of the start also hears of the end.
Update handle(KorvelWindow& w, PaneDragged& m, Sessions&) {
  return std::visit(Overloaded{
                        [&](drag::Picked p) -> Update {
                          if (!w.pane_grid) return {};
                          const auto pane = w.pane_grid->pane(p.pane);
                          if (!pane) return {};
                          return Update::with_event(action::PaneDragStarted{p.pane, *pane});
                        },
                        [&](drag::Dropped d) -> Update {
                          w.apply_native_drop(d.pane, d.target);
                          return Update::with_event(action::PaneDragEnded{});
                        },
                        [](drag::Canceled c) { return Update::with_event(action::PaneDragCanceled{c.pane}); },
                    },
                    m.event);
}

Update handle(KorvelWindow& w, PaneResized& m, Sessions&) {
  w.resize_split(m.split, m.ratio);
  return {};
}

Update handle(KorvelWindow& w, TogglePaneHidden& m, Sessions&) {
  // The erase is both test and action: a hidden pane is shown again without further checks, and 0
  // means the pane was in view and is to be hidden.
  if (w.hidden_panes.erase(m.pane) == 0) {
    // A pane hides only while another stays in view: the last one would
    // take the command line with it and leave nothing to type into.
    layout::HiddenSet after = w.hidden_panes;
    // Tried on a copy, so a refusal leaves the set untouched. With A and B in view, hiding A is
    // accepted because B stays; hiding B next tests {A, B}, finds nothing visible and keeps {A}.
    after.insert(m.pane);
    const bool another_shown = std::ranges::any_of(w.layout.clusters, [&](const layout::Cluster& cluster) {
      return cluster.node.any_visible(after);
    });
    if (!another_shown) return {};
    w.hidden_panes = std::move(after);
  }
  // While the menu is open hidden panes are shown anyway.
  if (!w.menu_open) w.rebuild_grid();
  return {};
}

Update handle(KorvelWindow& w, GridResized& m, Sessions&) {
  // Stored without a rebuild; the next rebuild_grid passes it to the layout.
  w.grid_size = m.size;
  return {};
}

}  // namespace korvel_window

void KorvelWindow::rebuild_grid() {
  auto grid = layout.rebuild(hidden_panes, menu_open, grid_size.width, grid_size.height, next_split_id_);
  // Without a grid the split targets go too, so a late resize finds nothing to act on.
  if (!grid) {
    pane_grid.reset();
    split_targets.clear();
    return;
  }
  korvel_window::PaneGrid built{std::move(grid->tree), {}};
  // Numbering comes after the tree has moved into `built`, as the handles are written into the
  // tree's leaves and must match `built.panes`.
  number_panes(built.tree, next_pane_handle_, built.panes);
  pane_grid = std::move(built);
  split_targets = std::move(grid->targets);
}

// True tells the caller that the removal left the window without a grid. A pane that was not in
// the layout gives false, even if there is no grid.
bool KorvelWindow::remove_pane_slot(PaneRef pane) {
  if (!layout.contains(pane)) return false;
  layout.remove_pane(pane, hidden_panes);
  rebuild_grid();
  return !pane_grid.has_value();
}

// Handles are resolved to panes before the layout changes, because the rebuild at the end gives
// out new ones. Dropping a pane on itself changes nothing.
void KorvelWindow::apply_native_drop(PaneHandle pane, const korvel_window::GridDropTarget& target) {
  if (!pane_grid) return;
  const auto dragged = pane_grid->pane(pane);
  if (!dragged) return;
  if (const auto* on_pane = std::get_if<korvel_window::DropOnPane>(&target)) {
    const auto onto = pane_grid->pane(on_pane->pane);
    if (!onto || *onto == *dragged) return;
    layout.drop_pane(*dragged, layout::DropOnPane{*onto, on_pane->region});
  } else {
    layout.drop_pane(*dragged, std::get<layout::DropOnOuterEdge>(target));
  }
  rebuild_grid();
}

// The ratio goes to the grid's tree for the current display and to the layout so that the next
// rebuild keeps it. A split without a target changes in the grid alone.
void KorvelWindow::resize_split(layout::SplitId split, float ratio) {
  if (pane_grid) pane_grid->move_split(split, ratio);
  const auto it = split_targets.find(split);
  if (it == split_targets.end()) return;
  layout.apply_divider_drag(it->second, ratio);
}

Task KorvelWindow::set_active_session(session::SessionId session, sessions::OpenSessions& sessions) {
  // Choosing the active session again must not overwrite the previous one: going from 1 to 2
  // records 1, and choosing 2 once more still leaves 1 to fall back on.
  if (active_session != session) previous_active_session = active_session;
  active_session = session;
  // The session is active by now in either case; only the focus request depends on its pane 0
  // being in the layout and the session being open.
  if (!layout.contains(PaneRef{session, 0}) || !sessions.contains(session)) return Task::none();
  return Task::window(window_command::FocusInput{id, sessions::command_line_input_name(session)});
}

// Keeps the active session while it has a pane, then falls back to the previous one, then to the
// lowest session id in the layout. Focus is requested only when the choice changed.
Task KorvelWindow::repair_active_session(sessions::OpenSessions& sessions) {
  if (active_session) {
    if (has_leaf_of(layout, *active_session)) return Task::none();
    active_session.reset();
  }
  if (previous_active_session && has_leaf_of(layout, *previous_active_session)) {
    // The exchange also empties the previous session, so it is not both active and the one to
    // return to.
    active_session = std::exchange(previous_active_session, std::nullopt);
  } else {
    std::vector<PaneRef> leaves;
    for (const auto& cluster : layout.clusters) cluster.node.collect_into(leaves);
    if (leaves.empty()) return Task::none();
    previous_active_session.reset();
    // Leaves of sessions 5, 3 and 9 make 3 active, whatever their order in the clusters.
    active_session = std::ranges::min(leaves, {}, &PaneRef::session).session;
  }
  if (!layout.contains(PaneRef{*active_session, 0}) || !sessions.contains(*active_session)) return Task::none();
  return Task::window(window_command::FocusInput{id, sessions::command_line_input_name(*active_session)});
}

}  // namespace korvel::ui
