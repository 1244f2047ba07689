/*
 * Turns each message sent to a main window into a state change, a task, an action for the
 * application, or nothing. KorvelWindow::update visits the message variant, and overload
 * resolution on the held type picks the handle function. Handlers change the window in place and
 * return an Update; window operations such as dragging or closing are only requested through
 * tasks. A query's answer comes back as a further message, as with MaximizedChanged.
 */
#include "ui/windows/korvel_window/korvel_window.h"

#include <concepts>
#include <type_traits>

#include "base/every_alternative.h"
#include "base/log.h"
#include "ui/windows/korvel_window/korvel_window_handlers.h"

namespace korvel::ui::korvel_window {
namespace {

using Task = window_kit::Task<Message>;
namespace window_command = window_kit::window_command;

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_ui::windows::korvel_window");
  return l;
}

// A window without a session is an ordinary case and logs at info; an id the store does not know
// means window and store disagree, hence the warning. The session pointer is used only within this
// call, and the action carries the name and id instead.
Update open_automations(const KorvelWindow& window, Sessions& sessions) {
  if (!window.active_session) {
    log()->info("AutomationsPressed ignored - no active session");
    return {};
  }
  const auto* session = sessions.get_mut(*window.active_session);
  if (session == nullptr) {
    log()->warn("Active session ID {} not found in the session store", *window.active_session);
    return {};
  }
  return Update::with_event(action::OpenAutomations{session->server_name, session->session_id});
}

Update open_map_editor(const KorvelWindow& window, Sessions& sessions) {
  if (!window.active_session) return {};
  const auto* session = sessions.get_mut(*window.active_session);
  if (session == nullptr) {
    log()->warn("Active session ID {} not found in the session store", *window.active_session);
    return {};
  }
  // A session can exist without a mapper, and then there is nothing for the editor to attach to.
  if (!session->mapper) return {};
  return Update::with_event(action::OpenMapEditor{session->mapper, session->server_name});
}

}  // namespace

// Copies home and the remembered values before the task starts, because the window may change or
// go away while it runs. A failed save is only logged, and nullopt means no message follows.
Task remember(const KorvelWindow& w) {
  return Task::spawn([home = w.home, now = *w.remembered]() -> std::optional<Message> {
    if (auto st = save_remembered(home, now); !st) log()->warn("Failed to save {}: {}", kRememberedFile, st.error().full());
    return std::nullopt;
  });
}

Update handle(KorvelWindow& w, Toolbar& m, Sessions& sessions) {
  using enum chrome::toolbar::Message;
  switch (m.message) {
    case ConnectPressed:
      // Pressing Connect again replaces whatever modal is open with a fresh state.
      w.modal.emplace(Modal{connect::State::opening(w.home, w.remembered->last_server)});
      return {};
    case SettingsPressed:
      return Update::with_event(action::OpenSettings{});
    case AutomationsPressed:
      return open_automations(w, sessions);
    case MapEditorPressed:
      return open_map_editor(w, sessions);
    case MenuPressed:
      w.menu_open = !w.menu_open;
      // Must come before remember, which copies the shared values when called. Other windows keep
      // their own menu_open.
      w.remembered->menu_open = w.menu_open;
      // Hidden panes come back while the menu is open.
      if (!w.hidden_panes.empty()) w.rebuild_grid();
      return remember(w);
    case DragPressed:
      return Task::window(window_command::Drag{w.id});
    case MinimizePressed:
      return Task::window(window_command::Minimize{w.id});
    case MaximizePressed:
      return Task::window(window_command::ToggleMaximize{w.id});
    case ClosePressed:
      return Task::window(window_command::Close{w.id});
  }
  // Every case above returns, so only a value outside the listed ones gets here.
  return {};
}

// The message names its window, so one meant for window 2 does nothing in window 1.
Update handle(KorvelWindow& w, FocusNext& m, Sessions&) {
  if (m.window != w.id) return {};
  return Task::window(window_command::FocusNext{w.id});
}

Update handle(KorvelWindow& w, FocusPrevious& m, Sessions&) {
  if (m.window != w.id) return {};
  return Task::window(window_command::FocusPrevious{w.id});
}

// Carries no window id, so it acts on whichever window receives it.
Update handle(KorvelWindow& w, StartResize& m, Sessions&) {
  return Task::window(window_command::StartResize{w.id, m.edge});
}

Update handle(KorvelWindow& w, WindowResized& m, Sessions&) {
  if (m.window != w.id) return {};
  // The resize message does not say whether the window is maximized, so the window is asked and
  // the reply returns through update. std::get throws if the reply holds anything but
  // WindowMaximized.
  return Task::window(window_command::QueryMaximized{w.id}, [](const window_kit::WindowReply& reply) {
    return Message(MaximizedChanged{std::get<window_kit::WindowMaximized>(reply).maximized});
  });
}

Update handle(KorvelWindow& w, MaximizedChanged& m, Sessions&) {
  w.maximized = m.maximized;
  return {};
}

// These requests concern the whole program, so the window's state stays untouched and only an
// action goes out.
Update handle(KorvelWindow&, OpenSettings&, Sessions&) { return Update::with_event(action::OpenSettings{}); }
Update handle(KorvelWindow&, OpenDownloadPage&, Sessions&) { return Update::with_event(action::OpenDownloadPage{}); }
Update handle(KorvelWindow&, RemindUpgradeLater&, Sessions&) {
  return Update::with_event(action::RemindUpgradeLater{});
}
Update handle(KorvelWindow&, SkipUpgradeVersion&, Sessions&) {
  return Update::with_event(action::SkipUpgradeVersion{});
}
Update handle(KorvelWindow&, DismissWarnings&, Sessions&) { return Update::with_event(action::DismissWarnings{}); }

// The return type must be exactly Update; a handler returning a Task fails the check even though
// it would convert. The qualified call finds only overloads declared above this point.
template <class M>
struct HasHandler : std::bool_constant<requires(KorvelWindow& w, M& m, Sessions& s) {
  { korvel_window::handle(w, m, s) } -> std::same_as<Update>;
}> {};
// A new message without its handler fails here, not at run time.
static_assert(kEveryAlternative<HasHandler, Message>,
              "a korvel_window::Message alternative has no handler in korvel_window_handlers.h");

}  // namespace korvel::ui::korvel_window

namespace korvel::ui {

// The message is taken by value so handlers can bind to it as a mutable reference. It ends with
// this call, so a task must copy what it needs, as StartResize does with its edge.
korvel_window::Update KorvelWindow::update(korvel_window::Message message, sessions::OpenSessions& sessions) {
  return std::visit([&](auto& m) { return korvel_window::handle(*this, m, sessions); }, message);
}

}  // namespace korvel::ui
