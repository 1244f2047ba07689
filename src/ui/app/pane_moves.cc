/*
 * Edits the layouts of the main windows when panes are added, removed, dragged to another window
 * or torn off. A drag that ends outside its grid enters at finish_drag_canceled, which checks that
 * the recorded drag still matches and hands it to transplant_pane or tear_out_pane. Both take the
 * pane out of the source before it is shown elsewhere. A layout edited directly needs rebuild_grid
 * afterwards, and a window that lost panes to a drag or a purge has its active session repaired.
 * Windows left empty go through close_emptied_windows, which marks them in state.closing_windows.
 */
#include "ui/app/pane_moves.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/log.h"
#include "ui/app/update.h"

namespace korvel::ui::app {

using window_kit::WindowSettings;
using window_kit::WindowReply;
using window_kit::WindowOpened;
namespace window_command = window_kit::window_command;
namespace {

using layout::PaneRef;

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_ui");
  return l;
}

const std::shared_ptr<spdlog::logger>& window_log() {
  static const auto l = logger("korvel_ui::windows::korvel_window");
  return l;
}

constexpr float kRegionSpacing = 4.0F;
constexpr float kRegionMinSize = 50.0F;
constexpr float kTitleBarHeight = 34.0F;
constexpr window::Size kTornOffDefault{1024.0F, 768.0F};
constexpr window::Size kTornOffMinimum{640.0F, 400.0F};
constexpr window::Point kTornOffOffset{-40.0F, -12.0F};

// Tags each message of a window's own task with the window's id, so that it can travel as an
// application message.
AppTask as_main(WindowId window, window_kit::Task<korvel_window::Message> task) {
  return std::move(task).map([window](korvel_window::Message m) -> Message { return message::Main{window, std::move(m)}; });
}

AppTask focus_session_in(WindowId window, session::SessionId session) {
  return AppTask::deliver(message::Main{window, korvel_window::FocusSession{session}});
}

std::vector<PaneRef> leaves_of(const layout::WindowLayout& layout) {
  std::vector<PaneRef> leaves;
  for (const auto& cluster : layout.clusters) cluster.node.collect_into(leaves);
  return leaves;
}

bool holds(const layout::WindowLayout& layout, PaneRef pane) {
  return std::ranges::any_of(layout.clusters, [&](const layout::Cluster& c) { return c.node.contains(pane); });
}

std::string pane_name(std::uint32_t pane) { return "pane#" + std::to_string(pane); }

// The target pane under a point of the grid: the region holding it, else
// the one whose centre is nearest (the earlier on a tie).
const korvel_window::PaneGrid::Region* region_at(const std::vector<korvel_window::PaneGrid::Region>& regions,
                                                 float x, float y) {
  // Regions are half-open: with x 0 and width 100, a point at 100 is already outside. A point in
  // the spacing between regions falls through to the nearest centre.
  for (const auto& r : regions) {
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return &r;
  }
  const korvel_window::PaneGrid::Region* best = nullptr;
  float best_distance = std::numeric_limits<float>::infinity();
  for (const auto& r : regions) {
    const float d = std::hypot(r.x + r.width / 2.0F - x, r.y + r.height / 2.0F - y);
    // The strict comparison keeps the earlier region on a tie. An empty list gives null; any other
    // result points into the caller's vector, which must outlive it.
    if (d < best_distance) {
      best_distance = d;
      best = &r;
    }
  }
  return best;
}

}  // namespace

void place_pane_in_windows(Korvel& state, session::SessionId session, std::uint32_t pane, PanePlacement placement) {
  const PaneRef anchor{session, placement.anchor};
  const PaneRef main_pane{session, 0};
  KorvelWindow* chosen = nullptr;
  // Every window is searched for the anchor before any is searched for the main pane, so a window
  // holding only the main pane cannot win over one that shows the anchor.
  for (PaneRef wanted : {anchor, main_pane}) {
    for (auto& [id, window] : state.main_windows) {
      if (holds(window.layout, wanted)) {
        chosen = &window;
        break;
      }
    }
    if (chosen != nullptr) break;
  }
  if (chosen == nullptr && !state.main_windows.empty()) chosen = &state.main_windows.begin()->second;
  if (chosen == nullptr) {
    log()->warn("No window available to place {} for session {}", pane_name(pane), session);
    return;
  }
  const PaneRef added{session, pane};
  // A repeated request for a pane this window already holds changes nothing.
  if (holds(chosen->layout, added)) return;
  // The cast relies on PaneDirection and layout::OpenDirection giving the same numbers to the same
  // sides; reordering either one would open panes on the wrong side.
  const auto direction = static_cast<layout::OpenDirection>(placement.direction);
  chosen->layout.open_pane_beside(added, anchor, direction, placement.size);
  chosen->rebuild_grid();
}

AppTask remove_pane_from_windows(Korvel& state, session::SessionId session, std::uint32_t pane) {
  const PaneRef removed{session, pane};
  // A drag of the vanished pane is forgotten, so its later cancel finds nothing to move.
  if (state.pane_drag && state.pane_drag->pane == removed) state.pane_drag.reset();
  std::vector<WindowId> emptied;
  for (auto& [id, window] : state.main_windows) {
    if (window.remove_pane_slot(removed)) emptied.push_back(id);
  }
  return close_emptied_windows(state, emptied);
}

AppTask purge_sessions_from_windows(Korvel& state, const std::vector<session::SessionId>& sessions) {
  if (state.pane_drag && std::ranges::find(sessions, state.pane_drag->pane.session) != sessions.end()) {
    state.pane_drag.reset();
  }
  AppTask out;
  std::vector<WindowId> emptied;
  for (auto& [id, window] : state.main_windows) {
    // Kept across the session loop. When the first purged session empties the window and the next
    // has no pane in it, the value stays true and the window is still closed.
    bool window_emptied = false;
    for (session::SessionId session : sessions) {
      std::vector<PaneRef> own;
      // Collected into a list of its own first, because remove_pane changes the layout being read.
      for (const PaneRef& p : leaves_of(window.layout)) {
        if (p.session == session) own.push_back(p);
      }
      if (!own.empty()) {
        for (const PaneRef& p : own) window.layout.remove_pane(p, window.hidden_panes);
        std::erase_if(window.hidden_panes, [&](const PaneRef& p) { return p.session == session; });
        window.rebuild_grid();
        window_emptied = !window.pane_grid.has_value();
      }
      if (window.previous_active_session == session) window.previous_active_session.reset();
      out.append(as_main(id, window.repair_active_session(state.sessions)));
    }
    if (window_emptied) emptied.push_back(id);
  }
  out.append(close_emptied_windows(state, emptied));
  return out;
}

AppTask close_emptied_windows(Korvel& state, const std::vector<WindowId>& windows) {
  // Windows already asked to close may still be in main_windows, so they are left out of the
  // count.
  auto open = static_cast<std::ptrdiff_t>(std::ranges::count_if(
      state.main_windows, [&](const auto& entry) { return !state.closing_windows.contains(entry.first); }));
  AppTask out;
  for (WindowId id : windows) {
    // With three open windows, all emptied, the count goes 3, 2, 1: the first two close and the
    // third stays. An id listed twice is closed once, since the first pass puts it in
    // closing_windows.
    if (state.closing_windows.contains(id) || open < 2) continue;
    --open;
    state.closing_windows.insert(id);
    out.append(AppTask::window(window_command::Close{id}));
  }
  return out;
}

AppTask finish_drag_canceled(Korvel& state, WindowId window, korvel_window::PaneHandle pane) {
  // The drag is taken out of the state before any check, so every early return below also ends it.
  const std::optional<PaneDrag> drag = std::exchange(state.pane_drag, std::nullopt);
  if (!drag || drag->window != window || drag->handle != pane) return AppTask::none();
  if (!state.sessions.contains(drag->pane.session)) return AppTask::none();
  const auto source = state.main_windows.find(window);
  if (source == state.main_windows.end() || !source->second.pane_grid) return AppTask::none();
  // The grid may have been rebuilt since the drag began; the handle must still name the same pane,
  // or another one would be moved.
  if (source->second.pane_grid->pane(pane) != drag->pane) return AppTask::none();
  const window::WindowGeometry* geometry = state.window_tracker.get(window);
  if (geometry == nullptr) return AppTask::none();

  const auto is_main = [&](WindowId id) { return state.main_windows.contains(id); };
  const auto end = window::resolve_pane_drag_end(state.window_tracker, window, drag->first_cursor, is_main);
  if (std::holds_alternative<std::monostate>(end)) return AppTask::none();
  if (const auto* into = std::get_if<window::DropIntoWindow>(&end)) {
    return transplant_pane(state, *drag, into->window, into->point, state.window_tracker.get(into->window)->size.height);
  }
  std::optional<window::Point> release;
  // Window position and cursor are logical, so their sum is scaled to physical pixels: position
  // 100, cursor 50 and scale 1.5 give 225. If either is unknown, no release point is passed on.
  if (geometry->position && geometry->cursor) {
    release = window::Point{(geometry->position->x + geometry->cursor->x) * geometry->scale_factor,
                            (geometry->position->y + geometry->cursor->y) * geometry->scale_factor};
  }
  return tear_out_pane(state, *drag, release);
}

AppTask transplant_pane(Korvel& state, const PaneDrag& drag, WindowId target, window::Point point,
                        float target_height) {
  const auto a = state.main_windows.find(drag.window);
  const auto b = state.main_windows.find(target);
  // Both windows are found before the source is touched, so a missing target leaves the pane where
  // it was.
  if (a == state.main_windows.end() || b == state.main_windows.end()) return AppTask::none();
  const PaneRef moved = drag.pane;
  const bool source_emptied = a->second.remove_pane_slot(moved);
  AppTask out = as_main(drag.window, a->second.repair_active_session(state.sessions));

  KorvelWindow& into = b->second;
  const float w = into.grid_size.width;
  const float h = into.grid_size.height;
  // With no grid, or one not yet a pixel in size, there is no region to aim at, and the pane gets
  // a cluster of its own.
  if (!into.pane_grid || w < 1.0F || h < 1.0F) {
    into.layout.push_cluster(moved);
    into.rebuild_grid();
  } else {
    const float gx = std::clamp(point.x, 0.0F, w - 1.0F);
    // The point counts from the top of the window, the regions from the top of the grid. With a
    // target height of 800 and a grid of 766, a y of 134 becomes 100. The upper limit is h - 1
    // because regions exclude their far edge.
    const float gy = std::clamp(point.y - std::max(target_height - h, 0.0F), 0.0F, h - 1.0F);
    const auto regions = into.pane_grid->regions(w, h, kRegionSpacing, kRegionMinSize);
    const auto* region = region_at(regions, gx, gy);
    if (region == nullptr) {
      window_log()->warn("No drop region for a transplanted pane; grid unchanged");
    } else if (const auto onto = into.pane_grid->pane(region->pane); !onto) {
      window_log()->warn("No layout leaf for the drop target of {} {}", moved.session, pane_name(moved.pane));
    } else {
      // The outer thirds choose the side, and left and right are tested before top and bottom, so
      // a corner counts as left or right. In a region 300 wide starting at 0, 90 puts the pane
      // left and 250 right. The centre of a wide or square region keeps these starting values: a
      // vertical split with the moved pane second.
      layout::Axis axis = layout::Axis::Vertical;
      bool first = false;
      if (gx < region->x + region->width / 3.0F) {
        first = true;
      } else if (gx > region->x + 2.0F * region->width / 3.0F) {
        first = false;
      } else if (gy < region->y + region->height / 3.0F) {
        axis = layout::Axis::Horizontal;
        first = true;
      } else if (gy > region->y + 2.0F * region->height / 3.0F) {
        axis = layout::Axis::Horizontal;
      } else if (region->width < region->height) {
        axis = layout::Axis::Horizontal;  // centre of a tall pane: below it
      }
      // any_of stops at the first cluster whose split succeeds, so the pane is inserted once.
      const bool split = std::ranges::any_of(into.layout.clusters, [&](layout::Cluster& c) {
        return c.node.split_leaf(*onto, axis, first, layout::Ratio{0.5F}, moved);
      });
      if (split) {
        into.rebuild_grid();
      } else {
        window_log()->warn("Failed to split a layout leaf for transplanted pane {} {}", moved.session,
                           pane_name(moved.pane));
      }
    }
  }
  out.append(focus_session_in(target, moved.session));
  if (source_emptied) out.append(close_emptied_windows(state, {drag.window}));
  return out;
}

AppTask tear_out_pane(Korvel& state, const PaneDrag& drag, std::optional<window::Point> release) {
  const auto a = state.main_windows.find(drag.window);
  if (a == state.main_windows.end()) return AppTask::none();
  const window::WindowGeometry* geometry = state.window_tracker.get(drag.window);
  const float scale = geometry != nullptr ? geometry->scale_factor : 1.0F;
  KorvelWindow& source = a->second;

  WindowSettings settings = main_window_settings();
  settings.size = kTornOffDefault;
  // Measured before the pane is removed, while the source grid still has its region. A region of
  // 300 by 500 gives 640 by 534: the width is raised to the minimum and the title bar is added to
  // the height. Without a grid or handle the default size stays.
  if (source.pane_grid && source.grid_size.width > 0.0F && source.grid_size.height > 0.0F) {
    if (const auto handle = source.pane_grid->handle_of(drag.pane)) {
      for (const auto& r : source.pane_grid->regions(source.grid_size.width, source.grid_size.height,
                                                     kRegionSpacing, kRegionMinSize)) {
        if (r.pane != *handle) continue;
        settings.size = {std::max(r.width, kTornOffMinimum.width),
                         std::max(r.height + kTitleBarHeight, kTornOffMinimum.height)};
      }
    }
  }
  const bool source_emptied = source.remove_pane_slot(drag.pane);
  AppTask out = as_main(drag.window, source.repair_active_session(state.sessions));
  // Undoes the physical scaling: 225 at scale 1.5 is 150 again, and the offset makes it 110.
  if (release && scale > 0.0F) {
    settings.position = window::Point{release->x / scale + kTornOffOffset.x, release->y / scale + kTornOffOffset.y};
  }
  // The new window's record is made when the toolkit names the window; the
  // pane travels with the request until then.
  const PaneRef pane = drag.pane;
  std::optional<WindowId> emptied;
  // An emptied source is not closed here. If it is the only window, close_emptied_windows would
  // refuse, so its id goes along in MainWindowOpened.
  if (source_emptied) emptied = drag.window;
  out.append(AppTask::window(window_command::Open{settings}, [pane, emptied](const WindowReply& reply) {
    return Message(message::MainWindowOpened{std::get<WindowOpened>(reply).id, pane, emptied});
  }));
  return out;
}

}  // namespace korvel::ui::app
