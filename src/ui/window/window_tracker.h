#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

// Where the main windows are on the screen and which was focused last, so
// that a pane dragged out of one window can land in the window under the
// cursor.
namespace korvel::ui::window {

using WindowId = std::uint64_t;

struct Point {
  float x = 0.0F;
  float y = 0.0F;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  float width = 0.0F;
  float height = 0.0F;
  friend bool operator==(const Size&, const Size&) = default;
};

// Positions and sizes are logical units; the scale factor turns them into
// the screen's physical pixels. A window covers x from position.x * scale
// (inclusive) to (position.x + width) * scale (exclusive), likewise for y.
struct WindowGeometry {
  std::optional<Point> position;  // unknown on platforms that hide it (Wayland)
  std::optional<Point> cursor;    // last cursor position inside the window
  Size size;
  float scale_factor = 1.0F;

  // Whether the physical screen point lies on the window; false while the
  // position is unknown.
  [[nodiscard]] bool contains_screen_point(Point physical) const;
  // The physical screen point in the window's logical coordinates.
  [[nodiscard]] std::optional<Point> to_logical(Point physical) const;
};

// What one tracking message carries for one window.
struct PositionReported {
  std::optional<Point> position;  // the windowing layer may not know it
};
struct Opened {
  std::optional<Point> position;
  Size size;
};
struct Moved {
  Point position;
};
struct Resized {
  Size size;
};
struct Rescaled {
  float scale_factor = 1.0F;
};
struct Focused {};
struct CursorMoved {
  Point position;
};
using TrackingEvent = std::variant<PositionReported, Opened, Moved, Resized, Rescaled, Focused, CursorMoved>;

class WindowTracker {
 public:
  // Creates the window's record on its first event, then applies the event.
  void record(WindowId id, const TrackingEvent& event);
  // The window closed: its record and recency entry go.
  void forget(WindowId id);

  [[nodiscard]] const WindowGeometry* get(WindowId id) const;
  // Every tracked window once: the focused ones by recency, then the rest.
  [[nodiscard]] std::vector<WindowId> mru_order() const;

 private:
  std::vector<WindowId> recency_;  // most recently focused first
  std::unordered_map<WindowId, WindowGeometry> records_;
};

// Where a pane drag that ended outside its window's grid goes.
struct TearOut {};  // into a new window
struct DropIntoWindow {
  WindowId window = 0;
  Point point;  // in that window's logical coordinates
};
using PaneDragEnd = std::variant<std::monostate, TearOut, DropIntoWindow>;  // monostate: nothing happens

// Decides where a pane dragged out of `source` goes. `drag_start` is where
// the drag began in the source's logical coordinates; `is_main_window` tells
// which tracked windows can take a pane.
template <class IsMainWindow>
PaneDragEnd resolve_pane_drag_end(const WindowTracker& tracker, WindowId source, std::optional<Point> drag_start,
                                  IsMainWindow&& is_main_window);

// The fixed part of the decision, before the other windows are tried.
namespace detail {
// Nothing, a tear-out, or the physical screen point to look for.
std::variant<std::monostate, TearOut, Point> pane_drag_screen_point(const WindowTracker& tracker, WindowId source,
                                                                     std::optional<Point> drag_start);
}  // namespace detail

template <class IsMainWindow>
PaneDragEnd resolve_pane_drag_end(const WindowTracker& tracker, WindowId source, std::optional<Point> drag_start,
                                  IsMainWindow&& is_main_window) {
  const auto first = detail::pane_drag_screen_point(tracker, source, drag_start);
  if (std::holds_alternative<std::monostate>(first)) return std::monostate{};
  if (std::holds_alternative<TearOut>(first)) return TearOut{};
  const Point screen = std::get<Point>(first);
  for (WindowId id : tracker.mru_order()) {
    if (id == source || !is_main_window(id)) continue;
    const WindowGeometry* geometry = tracker.get(id);
    if (geometry == nullptr || !geometry->contains_screen_point(screen)) continue;
    if (auto local = geometry->to_logical(screen)) return DropIntoWindow{id, *local};
  }
  return TearOut{};
}

}  // namespace korvel::ui::window
