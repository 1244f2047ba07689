#pragma once

// Keeping the main windows consistent as panes come, go and move between
// them: a pane lives in at most one window's layout, and its buffers stay
// with its session wherever it is shown.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/session/session_id.h"
#include "ui/app/korvel.h"
#include "ui/app/message.h"

namespace korvel::ui::app {

enum class PaneDirection : std::uint8_t { Left = 0, Right = 1, Top = 2, Bottom = 3 };

// Where a new pane of a session goes: beside `anchor` of the same session,
// halving it, or taking `size` logical pixels along the split.
struct PanePlacement {
  std::optional<float> size;
  std::uint32_t anchor = 0;
  PaneDirection direction = PaneDirection::Right;
};

// Adds the pane to the window that shows its anchor, else the session's
// main pane, else to the lowest-numbered main window.
void place_pane_in_windows(Korvel& state, session::SessionId session, std::uint32_t pane, PanePlacement placement);
// Takes the pane out of every main window; emptied windows close.
[[nodiscard]] AppTask remove_pane_from_windows(Korvel& state, session::SessionId session, std::uint32_t pane);
// Takes every pane of these sessions out of every main window.
[[nodiscard]] AppTask purge_sessions_from_windows(Korvel& state, const std::vector<session::SessionId>& sessions);
// Closes windows that lost their last pane, never the last main window.
[[nodiscard]] AppTask close_emptied_windows(Korvel& state, const std::vector<WindowId>& windows);

// A pane drag the source window's grid gave up: the pane moves into the
// main window under the release point, or into a new window there.
[[nodiscard]] AppTask finish_drag_canceled(Korvel& state, WindowId window, korvel_window::PaneHandle pane);
[[nodiscard]] AppTask transplant_pane(Korvel& state, const PaneDrag& drag, WindowId target, window::Point point,
                                      float target_height);
// `release` is the physical screen point of the release, when known.
[[nodiscard]] AppTask tear_out_pane(Korvel& state, const PaneDrag& drag, std::optional<window::Point> release);

}  // namespace korvel::ui::app
