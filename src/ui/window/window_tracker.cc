/*
 * Keeps the latest geometry of each window from a stream of events, with a focus order beside it.
 * Positions, sizes and cursors are logical, and the scale factor turns them into physical screen
 * pixels. A pane drag reads its source window's record to decide between no drag out, a tear-out
 * and a screen point to look for a target at.
 */
#include "ui/window/window_tracker.h"

#include <algorithm>
#include <cmath>

#include "base/overloaded.h"

namespace korvel::ui::window {

namespace {

// A release closer than this to the drag's start is no drag out.
constexpr float kDragSlop = 10.0F;

}  // namespace

bool WindowGeometry::contains_screen_point(Point physical) const {
  if (!position) return false;
  // Position and size are scaled together: x 100, width 800 and scale 1.5 cover physical 150 up
  // to, but not including, 1350.
  const float left = position->x * scale_factor;
  const float top = position->y * scale_factor;
  const float right = (position->x + size.width) * scale_factor;
  const float bottom = (position->y + size.height) * scale_factor;
  return physical.x >= left && physical.x < right && physical.y >= top && physical.y < bottom;
}

std::optional<Point> WindowGeometry::to_logical(Point physical) const {
  // The negated comparison also turns away NaN. At scale 1.5 and position 100, physical x 300
  // becomes 200 on the logical screen and 100 in the window.
  if (!position || !(scale_factor > 0.0F) || !std::isfinite(scale_factor)) return std::nullopt;
  return Point{physical.x / scale_factor - position->x, physical.y / scale_factor - position->y};
}

void WindowTracker::record(WindowId id, const TrackingEvent& event) {
  // The first event of whatever kind creates the record, and fields it does not carry keep their
  // defaults.
  WindowGeometry& g = records_[id];
  std::visit(Overloaded{
                 [&](const PositionReported& e) {
                   // A report without a position keeps the last known one.
                   if (e.position) g.position = e.position;
                 },
                 [&](const Opened& e) {
                   if (e.position) g.position = e.position;
                   g.size = e.size;
                 },
                 [&](const Moved& e) { g.position = e.position; },
                 [&](const Resized& e) { g.size = e.size; },
                 [&](const Rescaled& e) { g.scale_factor = e.scale_factor; },
                 [&](const Focused&) {
                   // Erased before it is put in front, so a window stands in the order once.
                   std::erase(recency_, id);
                   recency_.insert(recency_.begin(), id);
                 },
                 [&](const CursorMoved& e) { g.cursor = e.position; },
             },
             event);
}

void WindowTracker::forget(WindowId id) {
  records_.erase(id);
  std::erase(recency_, id);
}

const WindowGeometry* WindowTracker::get(WindowId id) const {
  auto it = records_.find(id);
  return it == records_.end() ? nullptr : &it->second;
}

std::vector<WindowId> WindowTracker::mru_order() const {
  std::vector<WindowId> order = recency_;
  for (const auto& [id, geometry] : records_) {
    // Windows not focused yet come last, in the order records_ yields them.
    if (std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
  }
  return order;
}

namespace detail {

std::variant<std::monostate, TearOut, Point> pane_drag_screen_point(const WindowTracker& tracker, WindowId source,
                                                                     std::optional<Point> drag_start) {
  const WindowGeometry* g = tracker.get(source);
  if (g == nullptr || !drag_start || !g->cursor) return std::monostate{};
  const Point cursor = *g->cursor;
  const float dx = cursor.x - drag_start->x;
  const float dy = cursor.y - drag_start->y;
  // The distance must exceed the slop: a move of 6 by 8 is exactly 10 and still counts as no drag.
  if (!(std::hypot(dx, dy) > kDragSlop)) return std::monostate{};
  const bool inside = cursor.x >= 0.0F && cursor.y >= 0.0F && cursor.x < g->size.width && cursor.y < g->size.height;
  if (inside) return std::monostate{};
  // Without a position (Wayland) the target window cannot be found.
  if (!g->position) return TearOut{};
  // The cursor is relative to the window and may be negative: position 100, cursor -20 and scale 2
  // give physical 160.
  return Point{(g->position->x + cursor.x) * g->scale_factor, (g->position->y + cursor.y) * g->scale_factor};
}

}  // namespace detail

}  // namespace korvel::ui::window
