#pragma once

// A map editor window's state, its messages and its events, and the update
// that applies one message: plain C++ over the session's mapper and the
// editing canvas, so every step is tested without a display. The dialogs,
// the inspector and the area list join it with their own messages.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "cloud/api/cloud_error.h"
#include "cloud/map/atlas.h"
#include "cloud/mapper/mapper.h"
#include "core/config/home.h"
#include "core/config/map_scopes.h"
#include "map_widget/map_editor.h"
#include "ui/window_kit/update.h"
#include "ui/windows/map_editor_window/commands/clipboard.h"
#include "ui/windows/map_editor_window/commands/command_stack.h"
#include "ui/windows/map_editor_window/editor_hotkeys.h"
#include "ui/windows/map_editor_window/inspector/message.h"
#include "ui/windows/map_editor_window/inspector/state.h"

namespace korvel::ui::map_editor_window {

using window_kit::WindowId;

// The open dialog; its kinds come with the dialogs.
struct Modal {};

namespace inspector {
class SecretMarksRoute;
}

namespace message {
struct Editor {
  map_widget::map_editor::Message message;
};
struct SelectArea {
  map::AreaId area;
};
struct SetTool {
  map_widget::EditorTool tool = map_widget::EditorTool::Select;
};
struct LevelUp {};
struct LevelDown {};
struct Undo {};
struct Redo {};
struct Hotkey {
  WindowId window = 0;
  EditorHotkey hotkey;
};
struct Tick {};
struct CommandOutcome {
  commands::Outcome outcome;
};
struct LocationChanged {
  std::optional<map::RoomKey> room;
};
struct CloseModal {};
struct AtlasesLoaded {
  cloud::api::CloudResult<std::vector<map::AtlasListItem>> atlases;
};
struct SignIn {};
struct DismissSignInBanner {};
struct SyncNow {};
struct SetShowAllAtlases {
  bool all = false;
};
struct MapScopesChanged {
  config::MapScopes scopes;
};
struct Inspector {
  inspector::Message message;
};
// Whether the map is used to find the player, and the copy of a family that
// alone is.
struct ToggleAreaActive {
  map::AreaId area;
};
struct UseOnlyThisCopy {
  map::AreaId area;
};
}  // namespace message

using Message = std::variant<message::Editor, message::SelectArea, message::SetTool, message::LevelUp,
                             message::LevelDown, message::Undo, message::Redo, message::Hotkey, message::Tick,
                             message::CommandOutcome, message::LocationChanged, message::CloseModal,
                             message::AtlasesLoaded, message::SignIn, message::DismissSignInBanner, message::SyncNow,
                             message::SetShowAllAtlases, message::MapScopesChanged, message::Inspector,
                             message::ToggleAreaActive, message::UseOnlyThisCopy>;

namespace event {
struct SignInRequested {};
struct AreaPrefsChanged {
  config::AreaIdSet disabled;
};
struct ScopesChanged {
  std::vector<config::ScopeDelta> deltas;
};
}  // namespace event

using Event = std::variant<event::SignInRequested, event::AreaPrefsChanged, event::ScopesChanged>;
using Update = window_kit::Update<Message, Event>;

// How long the notice that copying was refused stays.
inline constexpr std::chrono::seconds kCopyRefusedNotice{5};

struct Model {
  Model(mapper::Mapper map, WindowId id, std::optional<std::string> server, config::MapScopes map_scopes,
        std::shared_ptr<commands::SharedClipboard> shared_clipboard, std::shared_ptr<const config::Home> home_dir);

  mapper::Mapper mapper;
  map_widget::map_editor::MapEditor editor;
  commands::CommandStack commands;
  inspector::State inspector;
  // Where secret marks go; none sends nothing (the toggles then change
  // nothing either).
  std::shared_ptr<const inspector::SecretMarksRoute> secret_marks;
  std::shared_ptr<commands::SharedClipboard> clipboard;
  std::optional<Modal> modal;
  std::optional<std::pair<map::AreaId, std::string>> renaming_area;
  std::optional<std::pair<map::AtlasId, std::string>> renaming_atlas;
  std::unordered_map<map::AreaId, std::string> family_tokens;
  std::vector<map::AtlasListItem> atlases;
  backends::AtlasIdSet local_atlas_ids;
  std::optional<std::string> server_name;  // none when the session's server has no name
  config::MapScopes scopes;
  // Where the dismissal of the signed-out banner is kept; none in tests
  // that do not look.
  std::shared_ptr<const config::Home> home;

  WindowId window_id = 0;
  std::optional<std::int64_t> seen_rev;
  std::optional<std::uint64_t> pending_select;
  std::optional<std::uint64_t> seen_marker;
  std::optional<map::RoomKey> hovered_room;
  std::optional<std::chrono::steady_clock::time_point> copy_blocked_at;
  std::optional<map::AreaId> pending_open_area;
  bool banner_dismissed = false;
  bool show_all_atlases = false;
  std::uint32_t paste_count = 0;
  // What the user must hear of: edits the storage refused, creations that
  // failed, what an undo cannot bring back. The newest last.
  std::vector<std::string> notices;
  std::uint64_t failed_writes_seen = 0;

  // The clock the tick reads; tests step it.
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

[[nodiscard]] Update update(Model& model, Message message);

// Runs and records a new command (none on a view-only area, with the
// log line); the creation steps come back as CommandOutcome messages.
[[nodiscard]] Update push_command(Model& model, std::optional<commands::Command> command);
[[nodiscard]] Update handle_hotkey(Model& model, const EditorHotkey& hotkey);
[[nodiscard]] Update handle_mutation_request(Model& model, const map_widget::map_editor::MutationRequest& request);
void refresh_seen_rev(Model& model);
// Refills the inspector from the map for the canvas's area and selection.
void resync_inspector(Model& model);

// One inspector message: the typed text into its buffer, and an accepted
// edit into the history at once.
[[nodiscard]] Update update_inspector(Model& model, inspector::Message message);
// The single selected label or shape with its area.
[[nodiscard]] std::optional<std::pair<map::AreaId, commands::Uuid>> selected_label_id(const Model& model);
[[nodiscard]] std::optional<std::pair<map::AreaId, commands::Uuid>> selected_shape_id(const Model& model);
// Secret marks are offered for the shown area: its secrets are the
// viewer's to see and the service holds it (an area without an access
// record lives only on this device).
[[nodiscard]] bool secret_marks_offered(const Model& model);
// Applies the marks that change at once and sends them; a refusal puts
// them back.
[[nodiscard]] Update send_secret_marks(Model& model, const map::AreaId& area, inspector::SecretMarksRequest request,
                                       bool notice);
// Claims a never-assigned cloud map (or its atlas) for the window's server.
[[nodiscard]] std::optional<Event> associate_opened_area(Model& model, const map::AreaId& area);

}  // namespace korvel::ui::map_editor_window
