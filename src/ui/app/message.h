#pragma once

// The application's one message type: every window's messages, every
// session's events, timer ticks and the results of background work arrive
// as one of these, in this order of alternatives.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/out_of_line_variant.h"
#include "cloud/api/area_pref.h"
#include "cloud/api/cloud_error.h"
#include "cloud/map/map_ids.h"
#include "core/session/session_event.h"
#include "core/session/session_id.h"
#include "ui/app/cloud_account.h"
#include "ui/sessions/session_message.h"
#include "ui/window/window_tracker.h"
#include "ui/window_kit/mapper_link.h"
#include "ui/window_kit/task.h"
#include "ui/windows/automations_window/automations_window.h"
#include "ui/windows/korvel_window/korvel_window.h"
#include "ui/windows/map_editor_window/map_editor_window.h"

namespace korvel::ui::settings_window {
struct MessageBox;
}

namespace korvel::ui::app {

using window::WindowId;
using SharedText = std::shared_ptr<const std::string>;

namespace message {
struct WindowClosed {
  WindowId window = 0;
};
struct Account {
  cloud_account::Message message;
};
struct RefreshSession {};
struct CheckForUpdates {};
struct Main {
  WindowId window = 0;
  korvel_window::Message message;
};
struct SessionEvent {
  session::SessionId session = 0;
  session::SessionEvent event;
};
struct Session {
  session::SessionId session = 0;
  sessions::Message message;
};
struct MainWindowOpened {
  WindowId window = 0;
  // A window opened for a torn-off pane: the pane, and the window it left
  // when that window became empty.
  std::optional<layout::PaneRef> torn_off;
  std::optional<WindowId> emptied_source;
};
struct HookWindowForShutdown {
  std::uint64_t raw = 0;
};
struct OpenMainWindow {};
struct Automations {
  WindowId window = 0;
  std::shared_ptr<const automations_window::MessageBox> message;  // none: nothing to do
};
struct AutomationsOpened {
  SharedText server;
  WindowId window = 0;
  session::SessionId session = 0;
};
struct OpenAutomations {
  SharedText server;
  session::SessionId session = 0;
};
// The map editor's and the settings window's messages are boxed as the
// Automations window's are (map_editor_messages.h, settings_messages.h).
struct MapEditor {
  WindowId window = 0;
  std::shared_ptr<const map_editor_window::MessageBox> message;
};
struct MapEditorOpened {
  std::shared_ptr<window_kit::MapperLink> mapper;
  SharedText server;
  WindowId window = 0;
};
struct OpenMapEditor {
  std::shared_ptr<window_kit::MapperLink> mapper;
  SharedText server;
};
struct Settings {
  WindowId window = 0;
  std::shared_ptr<const settings_window::MessageBox> message;
};
struct SettingsOpened {
  WindowId window = 0;
};
struct OpenSettings {};
struct BroadcastLocation {
  map::AreaId area;
  std::optional<map::RoomNumber> room;
};
struct ReconcileAreaPrefs {};
// The account's area preferences as the service lists them.
struct AreaPrefsFetched {
  cloud::api::CloudResult<std::vector<cloud::api::AreaPref>> result;
};
// What the service stored for one pushed preference.
struct AreaPrefPushed {
  map::AreaId area;
  cloud::api::CloudResult<cloud::api::AreaPref> result;
};
struct WindowTracking {
  WindowId window = 0;
  window::TrackingEvent event;
};
// The settings changed by typing are due to be written, unless a later
// change moved the generation on.
struct SettingsWriteDue {
  std::uint64_t generation = 0;
};
}  // namespace message

struct Message
    : std::variant<message::WindowClosed, message::Account, message::RefreshSession, message::CheckForUpdates,
                 message::Main, message::SessionEvent, message::Session, message::MainWindowOpened,
                 message::HookWindowForShutdown, message::OpenMainWindow, message::Automations,
                 message::AutomationsOpened, message::OpenAutomations, message::MapEditor, message::MapEditorOpened,
                 message::OpenMapEditor, message::Settings, message::SettingsOpened, message::OpenSettings,
                 message::BroadcastLocation, message::ReconcileAreaPrefs, message::AreaPrefsFetched,
                 message::AreaPrefPushed, message::WindowTracking, message::SettingsWriteDue> {
  KORVEL_VARIANT_MEMBERS_OUT_OF_LINE(Message);
};

static_assert(std::variant_size_v<VariantOf<Message>> == 25);

using AppTask = window_kit::Task<Message>;

}  // namespace korvel::ui::app
