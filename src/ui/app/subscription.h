#pragma once

// The event sources the application listens to, as plain values. After each
// update the runner compares the new list with the running sources: a source
// present in both keeps running, a vanished one stops, a new one starts.

#include <chrono>
#include <optional>
#include <variant>
#include <vector>

#include "core/session/session_id.h"
#include "ui/app/korvel.h"

namespace korvel::ui::app {

namespace source {
// A session's runtime events; starting it starts the session's runtime.
struct SessionEvents {
  session::SessionId session = 0;
  friend bool operator==(const SessionEvents&, const SessionEvents&) = default;
};
// Changes of a session's script widgets.
struct SessionWidgets {
  session::SessionId session = 0;
  friend bool operator==(const SessionWidgets&, const SessionWidgets&) = default;
};
// A main window's own listeners: Escape while its dialog is open, resizes.
struct MainWindowEvents {
  WindowId window = 0;
  bool dialog_open = false;
  friend bool operator==(const MainWindowEvents&, const MainWindowEvents&) = default;
};
// The map editor's and the automations window's own listeners; their views
// have none yet.
struct MapEditorEvents {
  WindowId window = 0;
  friend bool operator==(const MapEditorEvents&, const MapEditorEvents&) = default;
};
struct AutomationsEvents {
  WindowId window = 0;
  friend bool operator==(const AutomationsEvents&, const AutomationsEvents&) = default;
};
// A session's automation (or, while its Session Store scene is open,
// catalogue) broadcast for an Automations window, polled while listed.
struct AutomationsStream {
  WindowId owner = 0;
  session::SessionId session = 0;
  bool catalogue = false;
  friend bool operator==(const AutomationsStream&, const AutomationsStream&) = default;
  friend auto operator<=>(const AutomationsStream&, const AutomationsStream&) = default;
};
struct WindowCloses {
  friend bool operator==(const WindowCloses&, const WindowCloses&) = default;
};
// Window tracking; moves and cursor positions only while a pane is dragged.
struct WindowTracking {
  bool during_drag = false;
  friend bool operator==(const WindowTracking&, const WindowTracking&) = default;
};
enum class TimerKind { ReconcileAreaPrefs, RefreshSession, CheckForUpdates };
struct Timer {
  TimerKind kind = TimerKind::CheckForUpdates;
  std::chrono::seconds period{0};
  friend bool operator==(const Timer&, const Timer&) = default;
};
}  // namespace source

using Source = std::variant<source::SessionEvents, source::SessionWidgets, source::MainWindowEvents,
                            source::MapEditorEvents, source::AutomationsEvents, source::WindowCloses,
                            source::WindowTracking, source::Timer, source::AutomationsStream>;

inline constexpr std::chrono::seconds kReconcileAreaPrefsPeriod{90};
inline constexpr std::chrono::seconds kRefreshSessionPeriod{86400};
inline constexpr std::chrono::seconds kCheckForUpdatesPeriod{21600};

[[nodiscard]] std::vector<Source> subscription(const Korvel& state);

// The window whose own source this is (a source with a `window`), whose
// view's listeners it runs; none for the application's sources.
[[nodiscard]] std::optional<WindowId> window_of(const Source& source);

// The message a timer produces.
[[nodiscard]] Message timer_message(source::TimerKind kind);

}  // namespace korvel::ui::app
