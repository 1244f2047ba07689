#pragma once

// A main window's state, messages and update: plain data and functions, so
// the window's behaviour is tested without a display. What concerns other
// windows or the whole program goes back to the application as an Action.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "cloud/map/map_ids.h"
#include "core/config/home.h"
#include "core/session/session_id.h"
#include "ui/app/cloud_account.h"
#include "ui/app/mapper_link.h"
#include "ui/app/task.h"
#include "ui/layout/pane_layout.h"
#include "ui/session_store/session_store.h"
#include "ui/windows/korvel_window/modal.h"

namespace korvel::ui::korvel_window {

using session::SessionId;

// The title bar's buttons, numbered as the title bar reports them.
enum class ToolbarMessage : std::uint8_t {
  Connect = 0,
  OpenSettings = 1,
  OpenAutomations = 2,
  OpenMapEditor = 3,
  ToggleMenu = 4,
  DragWindow = 5,
  Minimize = 6,
  ToggleMaximize = 7,
  Close = 8,
};

struct Toolbar {
  ToolbarMessage message;
};
struct ModalMessage {
  modal::Message message;
};
struct CloseModal {};
struct EscapePressed {
  app::WindowId window = 0;
};
struct StartResize {
  app::ResizeEdge edge = app::ResizeEdge::SouthEast;
};
struct WindowResized {
  app::WindowId window = 0;
};
struct MaximizedChanged {
  bool maximized = false;
};
struct Session {
  session_store::Message message;
  SessionId session = 0;
};
struct OpenSettings {};
struct OpenDownloadPage {};
struct RemindUpgradeLater {};
struct SkipUpgradeVersion {};

using Message = std::variant<Toolbar, ModalMessage, CloseModal, EscapePressed, StartResize, WindowResized,
                             MaximizedChanged, Session, OpenSettings, OpenDownloadPage, RemindUpgradeLater,
                             SkipUpgradeVersion>;

namespace action {
struct OpenAutomations {
  std::shared_ptr<const std::string> server;
  SessionId session = 0;
};
struct OpenMapEditor {
  std::shared_ptr<app::MapperLink> mapper;
  std::shared_ptr<const std::string> server;
};
struct BroadcastLocation {
  map::AreaId area;
  std::optional<map::RoomNumber> room;
};
struct CloseSession {
  SessionId session = 0;
};
struct OpenSettings {};
struct OpenDownloadPage {};
struct RemindUpgradeLater {};
struct SkipUpgradeVersion {};
}  // namespace action

using Action = std::variant<action::OpenAutomations, action::OpenMapEditor, action::BroadcastLocation,
                            action::CloseSession, action::OpenSettings, action::OpenDownloadPage,
                            action::RemindUpgradeLater, action::SkipUpgradeVersion>;

}  // namespace korvel::ui::korvel_window

namespace korvel::ui {
struct KorvelWindow;
}

namespace korvel::ui::korvel_window {

// The connect dialog's choice: a server and one of its profiles, to be
// opened as a session, online at once or offline.
struct OpenSessionRequest {
  std::string server;
  std::string profile;
  bool connect = false;  // false: open offline
  friend bool operator==(const OpenSessionRequest&, const OpenSessionRequest&) = default;
};

// Turns that choice into a session in the window; the task is the window's.
class SessionOpener {
 public:
  virtual ~SessionOpener() = default;
  virtual app::Task<Message> open_session(KorvelWindow& window, const OpenSessionRequest& request,
                                          session_store::SessionStore& sessions) = 0;
};

// Until sessions can be opened from the dialog: logs the request and opens
// nothing.
std::shared_ptr<SessionOpener> pending_session_opener();

}  // namespace korvel::ui::korvel_window

namespace korvel::ui {

struct KorvelWindow {
  app::WindowId id = 0;
  app::CloudHandles cloud;
  config::Home home;                          // where the connect dialog finds servers and profiles
  std::optional<korvel_window::Modal> modal;  // the connect dialog, when open
  layout::WindowLayout layout;
  std::optional<session::SessionId> active_session;
  std::optional<session::SessionId> previous_active_session;
  bool menu_open = true;
  bool maximized = false;

  std::shared_ptr<korvel_window::SessionOpener> session_opener = korvel_window::pending_session_opener();

  KorvelWindow(app::WindowId window, app::CloudHandles handles, config::Home files)
      : id(window), cloud(std::move(handles)), home(std::move(files)) {}

  struct Outcome {
    app::Task<korvel_window::Message> task;
    std::optional<korvel_window::Action> action;
  };
  [[nodiscard]] Outcome update(korvel_window::Message message, session_store::SessionStore& sessions);

 private:
  Outcome on_connect_event(connect::Event event, session_store::SessionStore& sessions);
};

}  // namespace korvel::ui
