#include "ui/windows/korvel_window/korvel_window.h"

#include "base/log.h"
#include "base/overloaded.h"
#include "ui/prefs/terminal_prefs.h"
#include "ui/windows/korvel_window/session_opening.h"

namespace korvel::ui {
namespace {

using korvel_window::Message;
using Task = window_kit::Task<Message>;
namespace window_command = window_kit::window_command;
using Outcome = KorvelWindow::Outcome;

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_ui::windows::korvel_window");
  return l;
}

Outcome with_action(korvel_window::Action action) { return {Task::none(), std::move(action)}; }
Outcome with_task(Task task) { return {std::move(task), std::nullopt}; }

// The connect dialog's work as the window's: file operations on the blocking
// pool, their results back as the dialog's messages, and focus requests for
// this window's inputs.
Task dialog_task(window::WindowId window, const config::Home& home, connect::Task task) {
  Task out;
  for (connect::Effect& effect : task.effects) {
    if (const auto* focus = std::get_if<connect::task::Focus>(&effect)) {
      out.append(Task::window(window_command::FocusInput{window, std::string(focus->input)}));
      continue;
    }
    out.append(Task::spawn([home, effect = std::move(effect)]() -> std::optional<Message> {
      auto result = connect::perform(home, effect);
      if (!result) return std::nullopt;
      return korvel_window::ModalMessage{korvel_window::modal::Connect{std::move(*result)}};
    }));
  }
  return out;
}

class LiveSessionOpener final : public korvel_window::SessionOpener {
 public:
  Task open_session(KorvelWindow& window, const korvel_window::OpenSessionRequest& request,
                    sessions::OpenSessions& sessions) override {
    const session::SessionId id = sessions.take_id();
    return Task::spawn([home = window.home, request, id]() -> std::optional<Message> {
      auto files = std::make_shared<korvel_window::SessionFiles>(
          korvel_window::read_session_files(home, request.server, request.profile));
      return korvel_window::SessionFilesRead{id, request.server, request.profile, request.connect,
                                             std::move(files)};
    });
  }
};

}  // namespace

namespace korvel_window {
std::shared_ptr<SessionOpener> live_session_opener() {
  static const auto opener = std::make_shared<LiveSessionOpener>();
  return opener;
}
}  // namespace korvel_window

Outcome KorvelWindow::on_session_files(korvel_window::SessionFilesRead read, sessions::OpenSessions& sessions) {
  if (!read.files) return {};
  sessions::ManagedSession session = korvel_window::make_managed_session(
      read.session, home, read.server, read.profile, read.connect, std::move(*read.files));
  sessions.insert(std::move(session));
  layout.push_cluster(layout::PaneRef{read.session, 0});
  rebuild_grid();
  Task focus = set_active_session(read.session, sessions);
  if (menu_open) {
    menu_open = false;
    if (!hidden_panes.empty()) rebuild_grid();
  }
  modal.reset();
  return with_task(std::move(focus));
}

Outcome KorvelWindow::on_connect_event(connect::Event event, sessions::OpenSessions& sessions) {
  using namespace korvel_window;
  if (std::holds_alternative<connect::event::Closed>(event)) {
    modal.reset();
    return {};
  }
  OpenSessionRequest request;
  if (auto* c = std::get_if<connect::event::Connect>(&event)) {
    log()->info("Connect requested for {} on {}", c->profile, c->server);
    request = {std::move(c->server), std::move(c->profile), true};
  } else {
    auto& offline = std::get<connect::event::OpenOffline>(event);
    log()->info("Open offline requested for {} on {}", offline.profile, offline.server);
    request = {std::move(offline.server), std::move(offline.profile), false};
  }
  // The dialog has done its part once a session is asked for.
  modal.reset();
  return with_task(session_opener->open_session(*this, request, sessions));
}

Outcome KorvelWindow::update(Message message, sessions::OpenSessions& sessions) {
  using namespace korvel_window;
  return std::visit(
      Overloaded{
          [&](Toolbar m) -> Outcome {
            switch (m.message) {
              case chrome::toolbar::Message::ConnectPressed:
                modal.emplace(Modal{connect::State::opening(home)});
                return {};
              case chrome::toolbar::Message::SettingsPressed:
                return with_action(action::OpenSettings{});
              case chrome::toolbar::Message::AutomationsPressed: {
                if (!active_session) {
                  log()->info("AutomationsPressed ignored - no active session");
                  return {};
                }
                const auto* session = sessions.get_mut(*active_session);
                if (session == nullptr) {
                  log()->warn("Active session ID {} not found in the session store", *active_session);
                  return {};
                }
                return with_action(action::OpenAutomations{session->server_name, session->session_id});
              }
              case chrome::toolbar::Message::MapEditorPressed: {
                if (!active_session) return {};
                const auto* session = sessions.get_mut(*active_session);
                if (session == nullptr) {
                  log()->warn("Active session ID {} not found in the session store", *active_session);
                  return {};
                }
                if (!session->mapper) return {};
                return with_action(action::OpenMapEditor{session->mapper, session->server_name});
              }
              case chrome::toolbar::Message::MenuPressed:
                menu_open = !menu_open;
                // Hidden panes come back while the menu is open.
                if (!hidden_panes.empty()) rebuild_grid();
                return {};
              case chrome::toolbar::Message::DragPressed:
                return with_task(Task::window(window_command::Drag{id}));
              case chrome::toolbar::Message::MinimizePressed:
                return with_task(Task::window(window_command::Minimize{id}));
              case chrome::toolbar::Message::MaximizePressed:
                return with_task(Task::window(window_command::ToggleMaximize{id}));
              case chrome::toolbar::Message::ClosePressed:
                return with_task(Task::window(window_command::Close{id}));
            }
            return {};
          },
          [&](ModalMessage m) -> Outcome {
            if (!modal) return {};
            auto result = connect::update(modal->connect, std::move(std::get<modal::Connect>(m.message).message));
            // With an event the dialog's own task of this call is dropped.
            if (result.event) return on_connect_event(std::move(*result.event), sessions);
            return with_task(dialog_task(id, modal->connect.home, std::move(result.task)));
          },
          [&](ConnectEvent m) { return on_connect_event(std::move(m.event), sessions); },
          [&](CloseModal) -> Outcome {
            modal.reset();
            return {};
          },
          [&](EscapePressed m) -> Outcome {
            if (m.window == id) modal.reset();
            return {};
          },
          [&](FocusNext m) -> Outcome {
            if (m.window != id) return {};
            return with_task(Task::window(window_command::FocusNext{id}));
          },
          [&](FocusPrevious m) -> Outcome {
            if (m.window != id) return {};
            return with_task(Task::window(window_command::FocusPrevious{id}));
          },
          [&](StartResize m) -> Outcome { return with_task(Task::window(window_command::StartResize{id, m.edge})); },
          [&](WindowResized m) -> Outcome {
            if (m.window != id) return {};
            return with_task(Task::window(window_command::QueryMaximized{id}, [](const window_kit::WindowReply& reply) {
              return Message(MaximizedChanged{std::get<window_kit::WindowMaximized>(reply).maximized});
            }));
          },
          [&](MaximizedChanged m) -> Outcome {
            maximized = m.maximized;
            return {};
          },
          [&](FocusSession m) { return with_task(set_active_session(m.session, sessions)); },
          [&](Session m) -> Outcome {
            if (std::holds_alternative<sessions::Close>(m.message)) {
              return with_action(action::CloseSession{m.session});
            }
            Outcome outcome;
            if (const auto* location = std::get_if<sessions::MapLocation>(&m.message)) {
              // Announced even when the session is already gone.
              outcome.action = action::BroadcastLocation{location->area, location->room};
            }
            if (auto* session = sessions.get_mut(m.session)) {
              const SessionId sid = m.session;
              outcome.task = session->update(std::move(m.message)).map([sid](sessions::Message inner) -> Message {
                return Session{std::move(inner), sid};
              });
            }
            return outcome;
          },
          [&](PaneClicked m) -> Outcome {
            if (!pane_grid) return {};
            const auto pane = pane_grid->pane(m.pane);
            if (!pane) return {};
            if (!prefs::current()->hide_pane_headers && menu_open) {
              menu_open = false;
              if (!hidden_panes.empty()) rebuild_grid();
            }
            // A click on the active session's pane leaves the focus alone.
            if (active_session == pane->session) return {};
            return with_task(set_active_session(pane->session, sessions));
          },
          [&](PaneDragged m) -> Outcome {
            return std::visit(
                Overloaded{
                    [&](drag::Picked p) -> Outcome {
                      if (!pane_grid) return {};
                      const auto pane = pane_grid->pane(p.pane);
                      if (!pane) return {};
                      return with_action(action::PaneDragStarted{p.pane, *pane});
                    },
                    [&](drag::Dropped d) -> Outcome {
                      apply_native_drop(d.pane, d.target);
                      return with_action(action::PaneDragEnded{});
                    },
                    [&](drag::Canceled c) -> Outcome { return with_action(action::PaneDragCanceled{c.pane}); },
                },
                m.event);
          },
          [&](PaneResized m) -> Outcome {
            resize_split(m.split, m.ratio);
            return {};
          },
          [&](TogglePaneHidden m) -> Outcome {
            if (hidden_panes.erase(m.pane) == 0) hidden_panes.insert(m.pane);
            // While the menu is open hidden panes are shown anyway.
            if (!menu_open) rebuild_grid();
            return {};
          },
          [](OpenSettings) { return with_action(action::OpenSettings{}); },
          [](OpenDownloadPage) { return with_action(action::OpenDownloadPage{}); },
          [](RemindUpgradeLater) { return with_action(action::RemindUpgradeLater{}); },
          [](SkipUpgradeVersion) { return with_action(action::SkipUpgradeVersion{}); },
          [](DismissWarnings) { return with_action(action::DismissWarnings{}); },
          [&](SessionFilesRead m) { return on_session_files(std::move(m), sessions); },
          [&](GridResized m) -> Outcome {
            grid_size = m.size;
            return {};
          },
      },
      std::move(message));
}

}  // namespace korvel::ui
