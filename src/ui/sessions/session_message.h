#pragma once

// A session's messages: what its views, the application and its own tasks
// send it. Apart from the session itself, so that the windows and the
// application, which pass these on, need not see what a session holds.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/out_of_line_variant.h"
#include "cloud/map/map_ids.h"
#include "core/config/server.h"
#include "core/config/settings.h"
#include "core/lines/styled_line.h"
#include "core/session/action_sender.h"
#include "core/session/pane_def.h"
#include "core/session/runtime_action.h"
#include "core/session/session_event.h"
#include "core/widgets/widget_message.h"
#include "ui/command_line/input_message.h"

namespace korvel::ui::sessions {

// A server link waiting for the user's yes or no.
struct PendingLinkConfirm {
  std::string text;                 // the address or the command, as shown
  std::optional<std::string> host;  // the host a web address opens, lower case
  lines::LinkAction action;
  bool trust_host = false;
  bool trust_server = false;
};

// A session's messages, from its views, from the application and from its
// own tasks, in this order of alternatives.
struct None {};
struct Close {};
struct Input {
  session_input::Message message;
};
struct Event {
  session::SessionEvent event;
};
struct MapLocation {
  map::AreaId area;
  std::optional<map::RoomNumber> room;
};
// Script map views apply their gestures on the interface side (MapViewStore);
// the alternative keeps its place.
struct MapView {
  std::uint64_t view = 0;
};
struct Reload {};
struct Connect {};
struct Disconnect {};
struct PaneClicked {
  bool selection_empty = true;  // no selection, or one whose ends meet
};
struct SettingsChanged {
  config::Settings settings;
};
struct TrustHostToggled {
  bool on = false;
};
struct TrustServerToggled {
  bool on = false;
};
struct ConfirmLink {};
struct CancelLink {};
struct ToastExpired {
  std::uint64_t generation = 0;
};
struct ToastAction {};
// A link clicked in one of the session's terminals, with the modifiers held.
struct LinkClicked {
  lines::LinkAction link;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};
// The view has carried out the command line's requests up to `request`.
struct CommandLineServed {
  std::uint64_t request = 0;
};
// What the session's file work brings back from the blocking pool. First,
// for a runtime that reported ready, what it is given before anything else.
struct RuntimeFilesRead {
  session::ActionSender sender;
  std::vector<session::RuntimeAction> automations;
  config::Settings settings;
};
// The connect request of the `attempt`-th Connect, or why there is none.
struct ConnectRequestRead {
  std::uint64_t attempt = 0;
  Result<session::RuntimeAction::Connect> request;
};
// A server's command link, worded with the settings' separators.
struct LinkPromptRead {
  PendingLinkConfirm prompt;
};
// Link-trust grants added to what the server's file holds; `from_file` is
// false when the file could not be read, and then nothing was written.
struct LinkGrantsSaved {
  config::ServerConfig granted;
  bool from_file = false;
  std::optional<std::string> save_error;
  lines::LinkAction action;  // the link the grants were asked with, to follow now
};
// The scrollback limit of a newly opened pane.
struct PaneLimitRead {
  session::PaneKey pane = 0;
  std::uint64_t max_lines = 0;
};
// What one of the session's script widgets reported.
struct Widget {
  widgets::WidgetMessage message;
};
struct Message : std::variant<None, Close, Input, Event, MapLocation, MapView, Reload, Connect, Disconnect,
                             PaneClicked, SettingsChanged, TrustHostToggled, TrustServerToggled, ConfirmLink,
                             CancelLink, ToastExpired, ToastAction, LinkClicked, CommandLineServed,
                             RuntimeFilesRead, ConnectRequestRead, LinkPromptRead, LinkGrantsSaved, PaneLimitRead,
                             Widget> {
  KORVEL_VARIANT_MEMBERS_OUT_OF_LINE(Message);
};
static_assert(std::variant_size_v<VariantOf<Message>> == 25);

}  // namespace korvel::ui::sessions
