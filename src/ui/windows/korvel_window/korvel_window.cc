#include "ui/windows/korvel_window/korvel_window.h"

#include "base/log.h"

namespace korvel::ui {
namespace {

using korvel_window::Message;
using Task = app::Task<Message>;
using Outcome = KorvelWindow::Outcome;

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_ui::windows::korvel_window");
  return l;
}

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

Outcome with_action(korvel_window::Action action) { return {Task::none(), std::move(action)}; }
Outcome with_task(Task task) { return {std::move(task), std::nullopt}; }

}  // namespace

Outcome KorvelWindow::update(Message message, session_store::SessionStore& sessions) {
  using namespace korvel_window;
  return std::visit(
      Overloaded{
          [&](Toolbar m) -> Outcome {
            switch (m.message) {
              case ToolbarMessage::Connect:
                modal.emplace();
                return {};
              case ToolbarMessage::OpenSettings:
                return with_action(action::OpenSettings{});
              case ToolbarMessage::OpenAutomations: {
                if (!active_session) {
                  log()->info("AutomationsPressed ignored - no active session");
                  return {};
                }
                const auto* session = sessions.get_mut(*active_session);
                if (session == nullptr) {
                  log()->warn("Active session ID {} not found in the session store", *active_session);
                  return {};
                }
                return with_action(action::OpenAutomations{session->server, session->id});
              }
              case ToolbarMessage::OpenMapEditor: {
                if (!active_session) return {};
                const auto* session = sessions.get_mut(*active_session);
                if (session == nullptr) {
                  log()->warn("Active session ID {} not found in the session store", *active_session);
                  return {};
                }
                if (!session->mapper) return {};
                return with_action(action::OpenMapEditor{session->mapper, session->server});
              }
              case ToolbarMessage::ToggleMenu:
                menu_open = !menu_open;
                return {};
              case ToolbarMessage::DragWindow:
                return with_task(Task::window(app::window_command::Drag{id}));
              case ToolbarMessage::Minimize:
                return with_task(Task::window(app::window_command::Minimize{id}));
              case ToolbarMessage::ToggleMaximize:
                return with_task(Task::window(app::window_command::ToggleMaximize{id}));
              case ToolbarMessage::Close:
                return with_task(Task::window(app::window_command::Close{id}));
            }
            return {};
          },
          // The connect dialog's messages arrive here once it exists; until
          // then an open dialog has nothing to apply.
          [&](ModalMessage) -> Outcome { return {}; },
          [&](CloseModal) -> Outcome {
            modal.reset();
            return {};
          },
          [&](EscapePressed m) -> Outcome {
            if (m.window == id) modal.reset();
            return {};
          },
          [&](StartResize m) -> Outcome { return with_task(Task::window(app::window_command::StartResize{id, m.edge})); },
          [&](WindowResized m) -> Outcome {
            if (m.window != id) return {};
            return with_task(Task::window(app::window_command::QueryMaximized{id}, [](const app::WindowReply& reply) {
              return Message(MaximizedChanged{std::get<app::WindowMaximized>(reply).maximized});
            }));
          },
          [&](MaximizedChanged m) -> Outcome {
            maximized = m.maximized;
            return {};
          },
          [&](Session m) -> Outcome {
            if (std::holds_alternative<session_store::Close>(m.message)) {
              return with_action(action::CloseSession{m.session});
            }
            if (const auto* location = std::get_if<session_store::MapLocation>(&m.message)) {
              return with_action(action::BroadcastLocation{location->area, location->room});
            }
            // Sessions have no views of their own yet, so nothing else is
            // sent to them from a window.
            return {};
          },
          [](OpenSettings) { return with_action(action::OpenSettings{}); },
          [](OpenDownloadPage) { return with_action(action::OpenDownloadPage{}); },
          [](RemindUpgradeLater) { return with_action(action::RemindUpgradeLater{}); },
          [](SkipUpgradeVersion) { return with_action(action::SkipUpgradeVersion{}); },
      },
      std::move(message));
}

}  // namespace korvel::ui
