#pragma once

// A main window's state, messages and update: plain data and functions, so
// the window's behaviour is tested without a display. What concerns other
// windows or the whole program goes back to the application as an Action.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/out_of_line_variant.h"
#include "cloud/map/map_ids.h"
#include "core/config/home.h"
#include "core/session/session_id.h"
#include "ui/chrome/toolbar_message.h"
#include "ui/layout/pane_layout.h"
#include "ui/sessions/session_message.h"
#include "ui/window_kit/cloud_handles.h"
#include "ui/window_kit/mapper_link.h"
#include "ui/window_kit/task.h"
#include "ui/window_kit/update.h"
#include "ui/windows/korvel_window/remembered.h"
#include "ui/windows/korvel_window/modal.h"

namespace korvel::ui::sessions {
class OpenSessions;
}

namespace korvel::ui::korvel_window {

using session::SessionId;
using layout::PaneRef;

// The grid's handle of one of its panes; handles change on every rebuild.
using PaneHandle = std::uint64_t;

// The pane grid the view draws: the split tree with the grid's handles, and
// the pane shown under each pane handle, in the grid's pane order.
struct PaneGrid {
  layout::GridTree tree;
  std::vector<std::pair<PaneHandle, PaneRef>> panes;

  [[nodiscard]] std::optional<PaneRef> pane(PaneHandle handle) const;
  [[nodiscard]] std::optional<PaneHandle> handle_of(PaneRef pane) const;
  // Moves one split to a ratio; false when the grid has no such split.
  bool move_split(layout::SplitId split, float ratio);

  // Each pane's rectangle when the grid fills (0, 0, width, height), in the
  // grid's pane order; every split leaves `spacing` between its sides and
  // keeps each side at least `min_size` where the extent allows.
  struct Region {
    PaneHandle pane = 0;
    float x = 0.0F;
    float y = 0.0F;
    float width = 0.0F;
    float height = 0.0F;
  };
  [[nodiscard]] std::vector<Region> regions(float width, float height, float spacing, float min_size) const;
};

// Where the grid reports a pane was dropped: on a region of a pane, or on
// an outer edge of the grid.
struct DropOnPane {
  PaneHandle pane = 0;
  layout::DropEdge region = layout::DropEdge::Centre;
};
using GridDropTarget = std::variant<DropOnPane, layout::DropOnOuterEdge>;

struct Toolbar {
  chrome::toolbar::Message message;
};
struct ModalMessage {
  modal::Message message;
};
struct ConnectEvent {
  connect::Event event;
};
struct CloseModal {};
struct EscapePressed {
  window::WindowId window = 0;
};
struct FocusNext {
  window::WindowId window = 0;
};
struct FocusPrevious {
  window::WindowId window = 0;
};
struct StartResize {
  window::ResizeEdge edge = window::ResizeEdge::SouthEast;
};
struct WindowResized {
  window::WindowId window = 0;
};
// The pane grid's area has a new size; the layout needs it to turn fixed
// pane sizes into shares.
struct GridResized {
  window::Size size;
};
struct MaximizedChanged {
  bool maximized = false;
};
struct FocusSession {
  SessionId session = 0;
};
struct Session {
  sessions::Message message;
  SessionId session = 0;
};
struct PaneClicked {
  PaneHandle pane = 0;
};
namespace drag {
struct Picked {
  PaneHandle pane = 0;
};
struct Dropped {
  PaneHandle pane = 0;
  GridDropTarget target;
};
struct Canceled {
  PaneHandle pane = 0;
};
}  // namespace drag
struct PaneDragged {
  std::variant<drag::Picked, drag::Dropped, drag::Canceled> event;
};
struct PaneResized {
  layout::SplitId split = 0;
  float ratio = 0.5F;
};
struct TogglePaneHidden {
  PaneRef pane;
};
struct OpenSettings {};
// The program's download page, offered by the upgrade banner and card.
inline constexpr std::string_view kDownloadPageUrl = "https://korvel.app/download";
struct OpenDownloadPage {};
struct RemindUpgradeLater {};
struct SkipUpgradeVersion {};
// The close control of the start-up warnings strip.
struct DismissWarnings {};
struct SessionFiles;
// The files of a session being opened have been read; the session can now
// enter the store and the window.
struct SessionFilesRead {
  SessionId session = 0;
  std::string server;
  std::string profile;
  bool connect = false;
  std::shared_ptr<SessionFiles> files;
};

struct Message : std::variant<Toolbar, ModalMessage, ConnectEvent, CloseModal, EscapePressed, FocusNext,
                             FocusPrevious, StartResize, WindowResized, MaximizedChanged, FocusSession, Session,
                             PaneClicked, PaneDragged, PaneResized, TogglePaneHidden, OpenSettings,
                             OpenDownloadPage, RemindUpgradeLater, SkipUpgradeVersion, SessionFilesRead,
                             GridResized, DismissWarnings> {
  KORVEL_VARIANT_MEMBERS_OUT_OF_LINE(Message);
};

namespace action {
struct OpenAutomations {
  std::shared_ptr<const std::string> server;
  SessionId session = 0;
};
struct OpenMapEditor {
  std::shared_ptr<window_kit::MapperLink> mapper;
  std::shared_ptr<const std::string> server;
};
struct BroadcastLocation {
  map::AreaId area;
  std::optional<map::RoomNumber> room;
};
struct CloseSession {
  SessionId session = 0;
};
struct PaneDragStarted {
  PaneHandle pane = 0;
  PaneRef pane_ref;
};
struct PaneDragEnded {};
struct PaneDragCanceled {
  PaneHandle pane = 0;
};
struct OpenSettings {};
struct OpenDownloadPage {};
struct RemindUpgradeLater {};
struct SkipUpgradeVersion {};
struct DismissWarnings {};
}  // namespace action

using Action = std::variant<action::OpenAutomations, action::OpenMapEditor, action::BroadcastLocation,
                            action::CloseSession, action::PaneDragStarted, action::PaneDragEnded,
                            action::PaneDragCanceled, action::OpenSettings, action::OpenDownloadPage,
                            action::RemindUpgradeLater, action::SkipUpgradeVersion, action::DismissWarnings>;

// The window's work, and what concerns the application.
using Update = window_kit::Update<Message, Action>;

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
  virtual window_kit::Task<Message> open_session(KorvelWindow& window, const OpenSessionRequest& request,
                                          sessions::OpenSessions& sessions) = 0;
};

// Opens live sessions: reads the session's files on the blocking pool, then
// puts the session into the store and the window (`SessionFilesRead`).
std::shared_ptr<SessionOpener> live_session_opener();

}  // namespace korvel::ui::korvel_window

namespace korvel::ui {

struct KorvelWindow {
  window::WindowId id = 0;
  window_kit::CloudHandles cloud;
  config::Home home;                          // where the connect dialog finds servers and profiles
  std::optional<korvel_window::Modal> modal;  // the connect dialog, when open
  std::optional<korvel_window::PaneGrid> pane_grid;  // rebuilt from `layout` on every structural change
  layout::WindowLayout layout;
  std::optional<session::SessionId> active_session;
  std::optional<session::SessionId> previous_active_session;
  layout::HiddenSet hidden_panes;
  window::Size grid_size;  // the grid area's last size
  layout::SplitTargetMap split_targets;
  // The user's choice; only the menu button changes it.
  bool menu_open = true;
  // Shared by the application's main windows and kept across starts.
  std::shared_ptr<korvel_window::Remembered> remembered = std::make_shared<korvel_window::Remembered>();
  bool maximized = false;

  std::shared_ptr<korvel_window::SessionOpener> session_opener = korvel_window::live_session_opener();

  KorvelWindow(window::WindowId window, window_kit::CloudHandles handles, config::Home files)
      : id(window), cloud(std::move(handles)), home(std::move(files)) {}

  // One handler per message, in korvel_window_handlers.h.
  [[nodiscard]] korvel_window::Update update(korvel_window::Message message, sessions::OpenSessions& sessions);

  // Makes a session active; the task focuses its command line when its main
  // pane is in this window.
  [[nodiscard]] window_kit::Task<korvel_window::Message> set_active_session(session::SessionId session,
                                                                     sessions::OpenSessions& sessions);
  // After panes left the window: keeps the active session when it still has
  // a pane here, else falls back to the previous one, else to the lowest.
  [[nodiscard]] window_kit::Task<korvel_window::Message> repair_active_session(sessions::OpenSessions& sessions);

  // The grid from the layout, the hidden panes and the menu flag.
  void rebuild_grid();
  // Takes a pane out of the window; true when the window shows nothing
  // afterwards. A pane the window does not hold changes nothing (false).
  bool remove_pane_slot(layout::PaneRef pane);
  // Rearranges the layout for a drop inside this window's grid.
  void apply_native_drop(korvel_window::PaneHandle pane, const korvel_window::GridDropTarget& target);
  // The toolkit's split moved: the grid follows and the layout takes the
  // ratio over, without a rebuild.
  void resize_split(layout::SplitId split, float ratio);

 private:
  layout::SplitId next_split_id_ = 1;
  korvel_window::PaneHandle next_pane_handle_ = 1;
};

}  // namespace korvel::ui
