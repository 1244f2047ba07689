#pragma once

// An Automations window's whole state: what it edits for its server, what
// the live session shows, what is open, and the package scenes' fields.
// Plain data; `update` (update.h) is the only thing that changes it.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/package_plan/folder_tree.h"
#include "core/package_plan/install_flow.h"
#include "core/package_plan/lock.h"
#include "core/package_plan/module_files.h"
#include "core/package_plan/param_config.h"
#include "core/session/session_id.h"
#include "ui/window_kit/cloud_handles.h"
#include "ui/window_kit/update.h"
#include "ui/windows/automations_window/message.h"
#include "ui/windows/automations_window/model/live_automations.h"
#include "ui/windows/automations_window/model/package_graph.h"
#include "ui/windows/automations_window/own_package/own_state.h"

namespace korvel::ui::automations_window {

using window_kit::WindowId;

namespace selection {
struct None { friend bool operator==(const None&, const None&) = default; };
struct Script { model::ScriptKey key; friend bool operator==(const Script&, const Script&) = default; };
struct Folder { std::string path; friend bool operator==(const Folder&, const Folder&) = default; };
struct Module { std::string name; friend bool operator==(const Module&, const Module&) = default; };
struct OwnedPackage { std::string name; friend bool operator==(const OwnedPackage&, const OwnedPackage&) = default; };
struct InstalledPackage {
  std::string specifier;
  friend bool operator==(const InstalledPackage&, const InstalledPackage&) = default;
};
struct Dependency {
  std::string parent;
  std::string specifier;
  friend bool operator==(const Dependency&, const Dependency&) = default;
};
struct CreatorAutomation {
  std::string creator;
  std::string name;
  std::uint8_t kind = 0;  // 0 alias, 1 trigger
  friend bool operator==(const CreatorAutomation&, const CreatorAutomation&) = default;
};
struct Discover { friend bool operator==(const Discover&, const Discover&) = default; };
struct Shared { friend bool operator==(const Shared&, const Shared&) = default; };
struct Dashboard { friend bool operator==(const Dashboard&, const Dashboard&) = default; };
struct Store { friend bool operator==(const Store&, const Store&) = default; };
}  // namespace selection

using Selection = std::variant<selection::None, selection::Script, selection::Folder, selection::Module,
                               selection::OwnedPackage, selection::InstalledPackage, selection::Dependency,
                               selection::CreatorAutomation, selection::Discover, selection::Shared,
                               selection::Dashboard, selection::Store>;

// The kind of one trigger row, in the order of its pick list: a pattern,
// an anti-pattern, a pattern tested against the raw line.
namespace pattern_kind {
inline constexpr std::uint8_t kMatch = 0;
inline constexpr std::uint8_t kAntiMatch = 1;
inline constexpr std::uint8_t kRaw = 2;
}  // namespace pattern_kind

struct PatternRow {
  std::uint8_t kind = 0;
  std::string text;
  friend bool operator==(const PatternRow&, const PatternRow&) = default;
};

struct AliasDraft {
  std::string pattern;
};
struct TriggerDraft {
  std::vector<PatternRow> rows;
  bool prompt = false;
  // Switched off by the session's send guard; switching it on ends that.
  bool stopped_by_guard = false;
};
struct HotkeyDraft {
  std::string key;
  std::vector<std::string> modifiers;
};

// The working copy of the open alias, trigger or hotkey.
struct ScriptDraft {
  std::optional<model::ScriptKey> original;  // none for a new script
  std::string name;
  std::optional<std::string> folder;
  config::ScriptLang language = config::ScriptLang::Plaintext;
  bool enabled = true;
  std::variant<AliasDraft, TriggerDraft, HotkeyDraft> kind;
  std::optional<std::string> error;  // the editor's error bar
  // The stored definition the working copy started from (as opened or last
  // saved), to tell when a script or another window changed it meanwhile.
  std::optional<model::Script> base;
};

namespace pane {
struct Dashboard {};
struct LoadErrors { model::LoadErrors errors; };
struct ScriptEditor { ScriptDraft draft; };
struct FolderEditor {
  std::optional<std::string> path;  // none for a new folder
  std::string name;
  bool enabled = true;
  std::optional<std::string> error;
};
struct ModuleEditor {
  std::optional<std::string> original;  // the relative name of an opened module
  std::string name;                     // the Name field of a new one, as typed
  std::optional<std::string> path;      // the file of an opened module
  std::optional<std::string> error;
  bool never_runs = false;  // in a subfolder, and no module that runs imports it
};
struct OwnedPackage { std::string name; };
struct PackageCreator { std::string name; };
struct InstalledPackage { std::string specifier; std::optional<std::string> parent; };
struct CreatorAutomation { std::string creator; std::string name; std::uint8_t kind = 0; };
struct Discover {};
struct Shared {};
struct Store {};
}  // namespace pane

using Pane = std::variant<pane::Dashboard, pane::LoadErrors, pane::ScriptEditor, pane::FolderEditor,
                          pane::ModuleEditor, pane::OwnedPackage, pane::PackageCreator, pane::InstalledPackage,
                          pane::CreatorAutomation, pane::Discover, pane::Shared, pane::Store>;

namespace event {
// The application makes every open session of the server clear its hotkey
// bindings and reload its runtime.
struct ReloadServer {
  std::string server;
  friend bool operator==(const ReloadServer&, const ReloadServer&) = default;
};
}  // namespace event
using Event = event::ReloadServer;
using Update = window_kit::Update<Message, Event>;

// How long a toast stays.
inline constexpr std::chrono::milliseconds kToastTime{2200};

struct State {
  // Context.
  std::string server;
  std::shared_ptr<const config::Home> home;
  window_kit::CloudHandles cloud;
  std::optional<std::string> host;
  WindowId window = 0;

  // Scripts, folders, modules, packages.
  model::ScriptTree scripts;
  // What the files hold that the tree cannot; written back by every save.
  std::vector<model::UnplacedScript> unplaced;
  // The last load's errors, shown beside an open editor that a reload kept.
  model::LoadErrors load_errors;
  // False from a Reload until its read of the files has been told.
  bool reload_told = true;
  package_plan::FolderTree folder_tree;
  // packages.json could not be read: a folder save would write the tree
  // over it, so folder saves are refused until a load succeeds.
  std::optional<std::string> folder_tree_unreadable;
  std::vector<package_plan::ModuleFile> modules;
  std::vector<std::string> local_packages;
  package_plan::SharedPackageLock installed;

  // Live session data.
  model::LiveAutomations live;
  std::set<std::string> expanded_creators;
  std::set<std::string> creators_showing_all;
  std::shared_ptr<const store::CatalogueSnapshot> catalogue;
  std::set<std::string> expanded_store_nodes;

  // What is open.
  Selection selection = selection::Dashboard{};
  std::set<std::string> collapsed_folders;
  Pane pane = pane::Dashboard{};
  std::string search;

  // Editors.
  CodeBuffer code;
  std::vector<keys::MaybePhysicalKey> hotkey_keys;
  std::string tester_input;
  std::unique_ptr<Message> parked;
  // What waited for the save the guard's Save began; it goes on once the
  // save succeeds, and waits in `parked` again when it fails.
  std::unique_ptr<Message> go_on_after_save;

  // Packages (filled by the package scenes).
  model::PackageGraph graph;
  std::set<std::string> needs_consent;
  // The version each lock entry's graph edges were taken at.
  std::map<std::string, std::string> graph_edges_at;
  // Lock entries the session would refuse to run, with why.
  std::map<std::string, std::string> cannot_run;
  std::optional<std::string> owned_file;
  std::optional<std::string> rename;
  std::optional<std::string> owned_status;
  std::optional<std::string> owned_cloud_error;
  std::optional<std::string> installed_file;
  std::optional<std::string> installed_status;
  std::vector<std::string> uninstall_removable;
  std::vector<std::string> uninstall_dependents;
  records::Shared<records::UpdateDelta> update_delta;
  records::Shared<records::ManifestDraft> manifest_draft;
  // The settings section of the open package.
  std::optional<package_plan::ParamConfig> param_config;
  // The open installed package: its lock entry (a default one when it is
  // not in the lock), the registry's resolution and record of it, its
  // published versions and the previews of its files by content hash.
  std::optional<package_plan::LockedPackage> open_installed;
  records::Shared<cloud::registry::ResolvedPackageWire> open_resolution;
  records::Shared<records::PackageDetail> open_detail;
  std::vector<std::string> installed_versions;
  std::map<std::string, records::Shared<records::FilePreview>> source_previews;
  // The uninstall confirmation's plan has arrived; its button waits for it.
  bool uninstall_plan_ready = false;
  // Per specifier of the plan, the keys of its secret parameters.
  std::map<std::string, std::vector<std::string>> uninstall_secret_keys;

  // Discover and install.
  std::string discover_query;
  records::Shared<std::vector<records::PackageSearchResult>> discover_results;
  records::Shared<std::vector<records::PackageSearchResult>> featured;
  std::optional<std::string> discover_owner;
  std::string comment_draft;
  std::optional<std::string> scene_error;
  // The package open in Discover's detail and its comments, newest first.
  records::Shared<records::PackageDetail> discover_detail;
  records::Shared<std::vector<records::CommentView>> discover_comments;
  // Private & Shared: none until loaded.
  records::Shared<std::vector<records::PackageDetail>> my_cloud;
  records::Shared<std::vector<records::PackageDetail>> shared_with_me;
  // The resolution, consent prompt and parameter prompts of an install.
  package_plan::InstallFlow install;

  // Palette and toast.
  std::string palette_query;
  std::optional<std::string> toast;
  bool toast_failed = false;  // an error's toast: its own mark, and it stays longer

  // Counters and flags.
  // Moves with every message update handles, but a new store snapshot
  // (which only the store scene draws, following the snapshot itself): a
  // view that drew this state at this revision has nothing new to draw.
  std::uint64_t revision = 0;
  std::uint64_t detail_generation = 0;
  std::size_t palette_active = 0;
  std::uint64_t toast_id = 0;
  session::SessionId session = 0;
  bool advanced = false;
  bool create_menu_open = false;
  bool editor_dirty = false;
  bool confirm_delete = false;
  bool manifest_dirty = false;
  bool manifest_editing = false;
  bool publishing = false;
  bool confirm_delete_package = false;
  bool owned_public = false;
  bool owned_busy = false;
  bool show_source = false;
  bool installed_busy = false;
  bool uninstall_prompt = false;
  bool confirm_unsandboxed = false;
  bool discover_busy = false;
  bool palette_open = false;
  // A save of this window runs; the next waits for its result.
  bool save_in_flight = false;
  // The number of the newest read of the files after a write elsewhere; a
  // save of this window moves it too, so no read from before it lands.
  std::uint64_t files_read_number = 0;
  // The open script's key before the running save, for when it fails.
  std::optional<model::ScriptKey> replaced_key;
  // Counts the edits that made the editor dirty.
  std::uint64_t edits = 0;
  // The link waiting for the user's yes before it opens.
  std::optional<std::string> url_question;
  std::uint8_t discover_category = 0;
  std::uint8_t owned_tab = 0;
  std::uint8_t sidebar_filter = 0;

  // The open own package and its registry side (own_package/).
  own_package::OwnedPackageState own;
};

}  // namespace korvel::ui::automations_window
