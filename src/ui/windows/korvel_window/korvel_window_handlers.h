#pragma once

// One handler per main-window message, for the window's own files only.
// `KorvelWindow::update` picks the overload for each alternative, so a
// message without one fails to compile there.

#include "ui/sessions/managed_session.h"
#include "ui/sessions/open_sessions.h"
#include "ui/windows/korvel_window/korvel_window.h"

namespace korvel::ui::korvel_window {

using Sessions = sessions::OpenSessions;

// The toolbar, the frame and the prompts that go to the application
// (korvel_window.cc).
Update handle(KorvelWindow& window, Toolbar& m, Sessions& sessions);
// Writes what the main windows remember (remembered.h) off this thread.
window_kit::Task<Message> remember(const KorvelWindow& window);
Update handle(KorvelWindow& window, FocusNext& m, Sessions& sessions);
Update handle(KorvelWindow& window, FocusPrevious& m, Sessions& sessions);
Update handle(KorvelWindow& window, StartResize& m, Sessions& sessions);
Update handle(KorvelWindow& window, WindowResized& m, Sessions& sessions);
Update handle(KorvelWindow& window, MaximizedChanged& m, Sessions& sessions);
Update handle(KorvelWindow& window, OpenSettings& m, Sessions& sessions);
Update handle(KorvelWindow& window, OpenDownloadPage& m, Sessions& sessions);
Update handle(KorvelWindow& window, RemindUpgradeLater& m, Sessions& sessions);
Update handle(KorvelWindow& window, SkipUpgradeVersion& m, Sessions& sessions);
Update handle(KorvelWindow& window, DismissWarnings& m, Sessions& sessions);

// The connect dialog over the window (korvel_window_dialog.cc).
Update handle(KorvelWindow& window, ModalMessage& m, Sessions& sessions);
Update handle(KorvelWindow& window, ConnectEvent& m, Sessions& sessions);
Update handle(KorvelWindow& window, CloseModal& m, Sessions& sessions);
Update handle(KorvelWindow& window, EscapePressed& m, Sessions& sessions);

// A chosen session's files are back (session_opening.cc).
Update handle(KorvelWindow& window, SessionFilesRead& m, Sessions& sessions);

// The pane grid and the active session (korvel_window_grid.cc).
Update handle(KorvelWindow& window, FocusSession& m, Sessions& sessions);
Update handle(KorvelWindow& window, Session& m, Sessions& sessions);
Update handle(KorvelWindow& window, PaneClicked& m, Sessions& sessions);
Update handle(KorvelWindow& window, PaneDragged& m, Sessions& sessions);
Update handle(KorvelWindow& window, PaneResized& m, Sessions& sessions);
Update handle(KorvelWindow& window, TogglePaneHidden& m, Sessions& sessions);
Update handle(KorvelWindow& window, GridResized& m, Sessions& sessions);

}  // namespace korvel::ui::korvel_window
