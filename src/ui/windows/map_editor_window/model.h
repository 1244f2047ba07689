#pragma once

// A map editor window's state, its messages and its events, and the update
// that applies one message: plain C++ over the session's mapper and the
// editing canvas, so every step is tested without a display. The dialogs,
// the inspector and the area list join it with their own messages.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "base/out_of_line_variant.h"
#include "cloud/api/cloud_error.h"
#include "cloud/map/atlas.h"
#include "cloud/mapper/mapper.h"
#include "core/config/home.h"
#include "core/config/map_scopes.h"
#include "map_widget/map_editor.h"
#include "ui/window_kit/cloud_handles.h"
#include "ui/window_kit/update.h"
#include "ui/windows/map_editor_window/commands/clipboard.h"
#include "ui/windows/map_editor_window/commands/command_stack.h"
#include "ui/windows/map_editor_window/editor_hotkeys.h"
#include "ui/windows/map_editor_window/inspector/message.h"
#include "ui/windows/map_editor_window/inspector/state.h"
#include "cloud/api/share_records.h"
#include "cloud/map/area.h"
#include "ui/windows/map_editor_window/modals/copy_dialog.h"
#include "ui/windows/map_editor_window/modals/secrets_review.h"
#include "ui/windows/map_editor_window/modals/share_atlas_dialog.h"
#include "ui/windows/map_editor_window/modals/share_dialog.h"
#include "ui/windows/map_editor_window/modals/transfer_dialog.h"
#include "ui/windows/map_editor_window/sharer_index.h"

namespace korvel::ui::map_editor_window {

using window_kit::WindowId;

// What a map-scope checklist edits: a folder's or a map's servers.
struct ScopeTarget {
  std::variant<map::AtlasId, map::AreaId> id;
  friend bool operator==(const ScopeTarget&, const ScopeTarget&) = default;
};

// A collapsible block of the area list: a folder, the own loose maps, or
// the "Unassigned" section of the This-server view.
struct GroupKey {
  enum class Kind : std::uint8_t { Atlas, Loose, Unassigned };
  Kind kind = Kind::Loose;
  map::AtlasId atlas{};  // only for Atlas
  static GroupKey of_atlas(const map::AtlasId& id) { return {Kind::Atlas, id}; }
  static GroupKey loose() { return {Kind::Loose, {}}; }
  static GroupKey unassigned() { return {Kind::Unassigned, {}}; }
  friend bool operator==(const GroupKey& a, const GroupKey& b) {
    return a.kind == b.kind && (a.kind != Kind::Atlas || a.atlas == b.atlas);
  }
};
struct GroupKeyHash {
  std::size_t operator()(const GroupKey& k) const;
};
using GroupKeySet = std::unordered_set<GroupKey, GroupKeyHash>;

// The dialogs this window opens itself; the share, copy and secrets
// dialogs join them with their own kinds.
namespace modal {
struct NewArea {
  std::string name;
  std::optional<std::string> error;
  std::optional<map::AtlasId> atlas;  // the folder that receives it; none: a loose map
};
struct DeleteArea {
  std::string name;
  map::AreaId area;
  std::size_t rooms = 0;
};
struct NewAtlas {
  std::string name;
  std::optional<std::string> error;
  bool local = false;            // on this device only
  bool cloud_available = false;  // signed in when it opened
};
struct DeleteAtlas {
  std::string name;
  map::AtlasId atlas;
  std::int64_t maps = 0;
};
struct MoveArea {
  std::string name;
  std::vector<std::pair<map::AtlasId, std::string>> folders;  // same storage as the area, by name
  map::AreaId area;
  std::optional<map::AtlasId> current;
};
// The server checklist of a folder or a map.
struct Scope {
  std::string name;
  std::vector<std::string> servers;  // every configured server, as listed
  std::set<std::string> entries;     // the ticked ones
  ScopeTarget target;
};
}  // namespace modal
using Modal = std::variant<modal::NewArea, modal::DeleteArea, modal::NewAtlas, modal::DeleteAtlas, modal::MoveArea,
                           modal::Scope, modals::TransferDialog, modals::ShareAtlasDialog,
                           modals::ShareDialog, modals::CopyDialog, modals::SecretsReview>;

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
// The two messages that carry fetched lists copy and move them in
// model_results.cc: inline, those copies cost the window's message variant
// (model_message.cc) more to compile than all its other alternatives.
struct AtlasesLoaded {
  explicit AtlasesLoaded(cloud::api::CloudResult<std::vector<map::AtlasListItem>> atlases);
  AtlasesLoaded(const AtlasesLoaded&);
  AtlasesLoaded(AtlasesLoaded&&) noexcept;
  AtlasesLoaded& operator=(const AtlasesLoaded&);
  AtlasesLoaded& operator=(AtlasesLoaded&&) noexcept;
  ~AtlasesLoaded();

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
// Pane dividers: the divider between pane `first` and the next one now
// gives `first` this share of the two.
struct PaneResized {
  std::size_t divider = 0;
  float ratio = 0.5F;
};
// Pane `pane` (0 the area list, 1 the canvas, 2 the inspector) shown
// alone; none shows them all side by side again.
struct MaximizePane {
  std::optional<std::size_t> pane;
};
// Maps and folders.
struct OpenNewArea {};
struct OpenNewAreaInAtlas {
  map::AtlasId atlas;
};
struct NewAreaNameChanged {
  std::string text;
};
struct CreateArea {};
// The new map, or the text of why the storage refused it; `answer_lost`
// when the service may have made it all the same.
struct AreaCreated {
  std::variant<map::AreaId, std::string> result;
  bool answer_lost = false;
};
struct StartAreaRename {
  map::AreaId area;
};
struct AreaRenameChanged {
  std::string text;
};
struct CommitAreaRename {};
struct OpenDeleteArea {
  map::AreaId area;
};
struct ConfirmDeleteArea {};
struct OpenMoveArea {
  map::AreaId area;
};
struct MoveAreaToAtlas {
  std::optional<map::AtlasId> atlas;
  map::AreaId area;
};
struct OpenNewAtlas {};
struct NewAtlasNameChanged {
  std::string text;
};
struct NewAtlasLocalToggled {
  bool local = false;
};
struct CreateAtlas {};
struct AtlasCreated {
  std::variant<map::AtlasId, std::string> result;
};
struct StartAtlasRename {
  map::AtlasId atlas;
};
struct AtlasRenameChanged {
  std::string text;
};
struct CommitAtlasRename {};
// None on success, else the storage's text.
struct AtlasRenamed {
  std::optional<std::string> error;
};
struct OpenDeleteAtlas {
  map::AtlasId atlas;
};
struct ConfirmDeleteAtlas {};
struct AtlasDeleted {
  std::optional<std::string> error;
};
struct ToggleCollapsed {
  GroupKey key;
};
struct OpenServerScopes {
  ScopeTarget target;
};
struct ToggleServerScope {
  std::string server;
  bool checked = false;
};
// The user has read the notices.
struct DismissNotices {};
// Ownership transfers of a map or a folder.
struct OpenTransferArea {
  map::AreaId area;
};
struct OpenTransferAtlas {
  map::AtlasId atlas;
};
struct Transfer {
  modals::TransferMessage message;
};
struct OpenShare {};
struct Share {
  modals::ShareMessage message;
};
struct OpenShareAtlas {
  map::AtlasId atlas;
};
struct ShareAtlas {
  modals::ShareAtlasMessage message;
};
// Copies: of a map shared with the user, or a duplicate of their own.
struct OpenCopyToMyMaps {};
struct OpenDuplicateArea {};
struct Copy {
  modals::CopyMessage message;
};
struct OpenSecretsReview {};
struct Secrets {
  modals::SecretsMessage message;
};
// The grants the user received and the storage's listing of maps, fetched
// together after the maps changed.
struct SharersLoaded {
  SharersLoaded();  // the coroutine that fetches them starts from an empty one
  SharersLoaded(cloud::api::CloudResult<std::vector<cloud::api::ShareGrantRow>> grants,
                cloud::api::CloudResult<std::vector<map::Area>> areas);
  SharersLoaded(const SharersLoaded&);
  SharersLoaded(SharersLoaded&&) noexcept;
  SharersLoaded& operator=(const SharersLoaded&);
  SharersLoaded& operator=(SharersLoaded&&) noexcept;
  ~SharersLoaded();

  cloud::api::CloudResult<std::vector<cloud::api::ShareGrantRow>> grants;
  cloud::api::CloudResult<std::vector<map::Area>> areas;
};
// The shown area read again from storage after an edit was refused; the
// storage's text when it could not be.
struct AreaReloaded {
  map::AreaId area;
  std::optional<std::string> error;
};
}  // namespace message

struct Message : std::variant<message::Editor, message::SelectArea, message::SetTool, message::LevelUp,
                             message::LevelDown, message::Undo, message::Redo, message::Hotkey, message::Tick,
                             message::CommandOutcome, message::LocationChanged, message::CloseModal,
                             message::AtlasesLoaded, message::SignIn, message::DismissSignInBanner, message::SyncNow,
                             message::SetShowAllAtlases, message::MapScopesChanged, message::Inspector,
                             message::ToggleAreaActive, message::UseOnlyThisCopy, message::PaneResized,
                             message::OpenNewArea, message::OpenNewAreaInAtlas, message::NewAreaNameChanged,
                             message::CreateArea, message::AreaCreated, message::StartAreaRename,
                             message::AreaRenameChanged, message::CommitAreaRename, message::OpenDeleteArea,
                             message::ConfirmDeleteArea, message::OpenMoveArea, message::MoveAreaToAtlas,
                             message::OpenNewAtlas, message::NewAtlasNameChanged, message::NewAtlasLocalToggled,
                             message::CreateAtlas, message::AtlasCreated, message::StartAtlasRename,
                             message::AtlasRenameChanged, message::CommitAtlasRename, message::AtlasRenamed,
                             message::OpenDeleteAtlas, message::ConfirmDeleteAtlas, message::AtlasDeleted,
                             message::ToggleCollapsed, message::OpenServerScopes, message::ToggleServerScope,
                             message::DismissNotices, message::OpenTransferArea, message::OpenTransferAtlas,
                             message::Transfer, message::OpenShareAtlas, message::ShareAtlas,
                             message::OpenShare, message::Share, message::OpenCopyToMyMaps,
                             message::OpenDuplicateArea, message::Copy, message::OpenSecretsReview,
                             message::Secrets, message::SharersLoaded, message::MaximizePane,
                             message::AreaReloaded> {
  KORVEL_VARIANT_MEMBERS_OUT_OF_LINE(Message);
};

// One message as the application carries it (the application's
// map_editor_messages.h).
struct MessageBox {
  Message message;
};

// What the application sends every open window when its map scopes change.
using ScopesReplaced = message::MapScopesChanged;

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
  mapper::AtlasIdSet local_atlas_ids;
  GroupKeySet collapsed{GroupKey::unassigned()};
  // The account's snapshot tells whether the user is signed in; none reads
  // as signed out.
  window_kit::CloudHandles cloud;
  // The configured game servers' names for the server checklist; tests
  // set their own.
  std::function<std::vector<std::string>()> server_names;
  // Their names and hosts, for the hosts a share may disclose; unreadable
  // servers give none.
  std::function<std::vector<modals::ServerHost>()> server_hosts;
  // The same servers with their ports, where maps shared with the user are
  // placed by the hosts their sharers named; none places nothing.
  std::function<std::vector<config::HostEntry>()> host_entries;
  // Who shared what with the user; none until the received grants loaded.
  std::optional<SharerIndex> sharers;
  // The share of each pane divider, left to right: the area list takes 18 %
  // of the width, the canvas 72 % of the rest.
  std::vector<float> pane_ratios{0.18F, 0.72F};
  // The pane shown alone, if any; its dividers hold still meanwhile.
  std::optional<std::size_t> maximized_pane;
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
  // The selection's generation the inspector was last filled for.
  std::uint64_t inspected_selection = 0;
  std::optional<std::chrono::steady_clock::time_point> copy_blocked_at;
  std::optional<map::AreaId> pending_open_area;
  bool banner_dismissed = false;
  bool show_all_atlases = false;
  std::uint32_t paste_count = 0;
  // What the user must hear of: edits the storage refused, creations that
  // failed, what an undo cannot bring back. The newest last.
  std::vector<std::string> notices;
  std::uint64_t failed_writes_seen = 0;
  // Of those, the ones the storage wrote after all once it could write
  // again (local files on a disk that was full): they are not unsaved.
  std::uint64_t failed_writes_written = 0;
  // The storage reported a write problem since the failures began; the
  // notice that told of them, to take back once they are written.
  bool write_problem_seen = false;
  std::optional<std::string> failure_notice;
  // Counts the dialogs that wait for the service, so each knows its own
  // results.
  std::uint64_t dialog_generation = 0;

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
// The storage's list of folders, as an AtlasesLoaded message.
[[nodiscard]] Update fetch_atlases(const Model& model);
// The maps and folders read again from the storage, for after a call whose
// answer was lost: the service may have done it.
[[nodiscard]] Update reload_area_list(Model& model);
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
// "korvel map editor - {}" with the shown area's name while the cache
// holds it, else "korvel map editor".
[[nodiscard]] std::string window_title(const Model& model);
// The user is signed in, by the account's snapshot.
[[nodiscard]] bool signed_in(const Model& model);
// Whether the user may rename and delete the map: its owner, or an admin
// of it (the service lets admins do both).
[[nodiscard]] bool may_manage_area(const Model& model, const map::AreaId& area);
[[nodiscard]] bool may_manage_atlas(const map::AtlasListItem& atlas);
// Claims a never-assigned cloud map (or its atlas) for the window's server.
[[nodiscard]] std::optional<Event> associate_opened_area(Model& model, const map::AreaId& area);

}  // namespace korvel::ui::map_editor_window
