#pragma once

// An open session as the user interface holds it: its runtime queues, its
// pane buffers, its command line, the server's link trust and the pending
// link prompt. Plain C++ on the user-interface thread; the session's view
// draws from it and sends its messages here, and the files it needs are
// read and written by its tasks on the blocking pool (session_files.h).

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/out_of_line_variant.h"
#include "base/error.h"
#include "cloud/map/map_ids.h"
#include "core/config/home.h"
#include "core/config/server.h"
#include "core/config/settings.h"
#include "core/lines/styled_line.h"
#include "core/runtime/spawn.h"
#include "core/session/action_sender.h"
#include "core/session/pane_def.h"
#include "core/session/session_event.h"
#include "core/session/session_id.h"
#include "ui/command_line/session_input.h"
#include "ui/script_widgets/editor_store.h"
#include "ui/sessions/bind_tracker.h"
#include "ui/sessions/session_message.h"
#include "ui/script_widgets/map_store.h"
#include "core/widgets/widget_message.h"
#include "core/widgets/widget_root.h"
#include "ui/terminal/terminal_buffer.h"
#include "ui/window_kit/mapper_link.h"
#include "ui/window_kit/task.h"

namespace korvel::ui::sessions {

using session::SessionId;
using widgets::WidgetRoot;

using Task = window_kit::Task<Message>;

// One script pane of the session.
struct PaneDisplay {
  std::shared_ptr<TerminalBuffer> buffer;  // null for a widgets-only pane
  session::PaneDef def;
};

// A toast over the session's main pane; it goes by itself after this long.
// The map binding's toasts carry a button.
struct SessionToast {
  std::string text;
  std::optional<ToastButton> button;
};
inline constexpr std::chrono::seconds kToastLifetime{8};

// Opens a session's web address; false when it could not be started. A
// session without one of its own uses the program's launcher
// (window_kit::url_launcher), so tests see what would have opened.
using UrlOpener = std::function<bool(const std::string& url)>;

// The buffer limit a scrollback setting gives: 0 means 100000 lines.
[[nodiscard]] std::uint64_t line_limit(std::uint64_t scrollback_length);

// How a server's web link is judged: the host the browser would open, or
// why the link is refused outright (backslashes, white space or control
// characters, or an address that is not a well-formed web address).
struct ParsedLink {
  std::optional<std::string> host;  // lower case, without port or brackets
  std::optional<std::string> refused;
};
[[nodiscard]] ParsedLink parse_server_link(std::string_view url);

// The name under which a session's command-line input takes the focus.
[[nodiscard]] std::string command_line_input_name(SessionId session);

struct ManagedSession {
  SessionId session_id = 0;
  std::shared_ptr<const std::string> server_name;
  std::shared_ptr<window_kit::MapperLink> mapper;  // the session's map object
  std::optional<session::ActionSender> action_tx;  // set once the runtime is ready

  std::string profile_name;
  std::shared_ptr<const config::Home> home;  // null: nothing is loaded from disk
  std::shared_ptr<const runtime::SessionParams> params;
  std::shared_ptr<TerminalBuffer> main_buffer;
  session_input::SessionInput input;
  std::map<session::PaneKey, PaneDisplay> panes;
  WidgetRoot widgets;  // shared with the runtime, which empties it at every (re)start
  // The buffers of its script text editors; kept across script reloads.
  std::shared_ptr<script_widgets::TextEditorStore> editors = std::make_shared<script_widgets::TextEditorStore>();
  // The views of its script map elements, which follow the player; kept
  // across script reloads.
  std::shared_ptr<script_widgets::MapViewStore> maps = std::make_shared<script_widgets::MapViewStore>();
  std::shared_ptr<config::ServerConfig> server_config;
  // False when the server's file could not be read at opening: the
  // configuration is then a stand-in that must never be saved over it.
  bool server_config_from_file = false;
  std::shared_ptr<std::optional<PendingLinkConfirm>> pending_link;
  std::optional<SessionToast> toast;
  std::uint64_t toast_generation = 0;
  BindTracker bind_tracker;
  bool main_title_bar_pinned = false;
  bool connected = false;
  bool want_connected = false;
  // A Connect went to the runtime and its outcome has not come back: a
  // reload's readiness meanwhile must not ask for a second connection.
  bool connect_sent = false;
  bool ever_connected = false;
  // Ends the runtime; armed from the moment it is spawned.
  std::shared_ptr<runtime::ShutdownHandle> shutdown;
  UrlOpener open_url;
  // For the session's view: what the command line's text input should do
  // next (select all, or the completed part), and whether it should take
  // the keyboard focus (a click on the main pane without a selection).
  // Each request takes the next number; the view carries out a number once
  // and reports it served, which clears what it carried out.
  std::optional<session_input::WidgetOperation> input_operation;
  bool focus_requested = false;
  std::uint64_t command_line_request = 0;
  // Connect messages so far: only the newest one's files lead to a connect.
  std::uint64_t connect_attempts = 0;

  ManagedSession(SessionId id, std::shared_ptr<const std::string> server, std::shared_ptr<window_kit::MapperLink> map,
                 std::optional<session::ActionSender> actions);

  // The only way the session's handlers reach the runtime: dropped with a
  // warning before the runtime is ready, with an error once it has gone.
  void send_runtime_action(session::RuntimeAction action) const;

  [[nodiscard]] Task update(Message message);

  [[nodiscard]] bool links_clickable() const { return action_tx.has_value(); }

  // Shows a toast in place of any other; the task expires it after
  // `kToastLifetime` unless a newer one has replaced it by then.
  [[nodiscard]] Task show_bind_toast(std::string text, std::optional<ToastButton> button = std::nullopt);

  // A line the user should read in the main pane (a refused link, a grant
  // that could not be saved), written by the user interface itself.
  void notice(std::string_view text);

 private:
  friend struct SessionEvents;  // its handlers, one per runtime event

  Task on_event(session::SessionEvent event);
  Task on_input(const session_input::Message& message);
  Task on_ready(session::ActionSender sender);
  Task on_runtime_files(RuntimeFilesRead files);
  Task connect();
  void on_connect_request(ConnectRequestRead read);
  void replay(const std::vector<session::BufferUpdate>& updates);
  void apply_settings(const config::Settings& settings);
  // A click on a link in one of the session's terminals; does nothing
  // before the runtime is ready.
  Task click_link(const LinkClicked& click);
  Task confirm_link();
  void on_grants_saved(LinkGrantsSaved saved);
  void perform(const lines::LinkAction& action);
  void open_address(const std::string& url);
  Task open_pane(const session::PaneDef& def);
  // Runs the script call a widget asks for.
  void widget_stack(const widgets::WidgetMessage& message);
};

}  // namespace korvel::ui::sessions
