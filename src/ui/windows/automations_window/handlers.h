#pragma once

// One handler per window message, for the window's own files only, in the
// file of the scene folder it belongs to (its message group, message.h).
// The dispatch in update.cc picks the overload for each alternative and
// fails to compile when one is missing.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ui/windows/automations_window/update.h"

namespace korvel::ui::automations_window {

using W = State;
namespace m = message;

// The window's server folder; none when the home folder cannot be had
// (loading_handlers.cc).
std::optional<std::filesystem::path> server_dir(const W& w);
// A package's name as the toasts say it.
std::string package_name_of(std::string_view specifier);
// Adds the key to the set of open folds, or takes it out.
inline void toggle(std::set<std::string>& set, const std::string& key) {
  if (!set.erase(key)) set.insert(key);
}

// The frame: loading, reload, inspection and the session's broadcasts (loading_handlers.cc).
Update handle(W&, m::ScriptsLoaded&);
Update handle(W&, m::LoadFolders&);
Update handle(W&, m::LoadModules&);
Update handle(W&, m::LoadLocalPackages&);
Update handle(W&, m::LoadInstalledPackages&);
Update handle(W&, m::Reload&);
Update handle(W&, m::Inspect&);
Update handle(W&, m::AutomationEventReceived&);
Update handle(W&, m::SavedFilesChanged&);

// The frame: the unsaved-edits guard's answers, the dashboard, the toast and
// links (frame_handlers.cc).
Update handle(W&, m::ShowDashboard&);
Update handle(W&, m::CloseEditor&);
Update handle(W&, m::DiscardChanges&);
Update handle(W&, m::KeepEditing&);
Update handle(W&, m::SaveAndGoOn&);
Update handle(W&, m::CloseWindow&);
Update handle(W&, m::ClearToast&);
Update handle(W&, m::OpenUrl&);
Update handle(W&, m::ConfirmOpenUrl&);
Update handle(W&, m::CancelOpenUrl&);

// The sidebar (sidebar/sidebar_handlers.cc).
Update handle(W&, m::OpenCreatorAutomation&);
Update handle(W&, m::ToggleFolderCollapsed&);
Update handle(W&, m::ToggleCreatorGroup&);
Update handle(W&, m::ShowAllCreatorRows&);
Update handle(W&, m::ShowLoadErrors&);
Update handle(W&, m::ToggleCreateMenu&);
Update handle(W&, m::SearchChanged&);
Update handle(W&, m::ClearSearch&);
Update handle(W&, m::SetSidebarFilter&);

// The palette (palette/palette.cc).
Update handle(W&, m::PaletteMove&);
Update handle(W&, m::PaletteRunActive&);
Update handle(W&, m::OpenPalette&);
Update handle(W&, m::ClosePalette&);
Update handle(W&, m::PaletteQueryChanged&);
Update handle(W&, m::PaletteRunAt&);

// The editors: opening a script and the editor fields (editors/editor_handlers.cc).
Update handle(W&, m::EditorNameChanged&);
Update handle(W&, m::AliasPatternChanged&);
Update handle(W&, m::SetScriptLanguage&);
Update handle(W&, m::CodeEdited&);
Update handle(W&, m::HotkeyRecorded&);
Update handle(W&, m::AddTriggerPattern&);
Update handle(W&, m::RemoveTriggerPattern&);
Update handle(W&, m::SetTriggerPatternKind&);
Update handle(W&, m::SetTriggerPatternText&);
Update handle(W&, m::FolderNameChanged&);
Update handle(W&, m::ModuleNameChanged&);
Update handle(W&, m::SaveOpen&);
Update handle(W&, m::ScriptsSaved&);
Update handle(W&, m::OpenScript&);
Update handle(W&, m::TesterInputChanged&);

// The editors: starting, moving, switching and deleting scripts (editors/script_ops.cc).
Update handle(W&, m::NewAlias&);
Update handle(W&, m::NewTrigger&);
Update handle(W&, m::NewHotkey&);
Update handle(W&, m::SetScriptFolder&);
Update handle(W&, m::ToggleOpenEnabled&);
Update handle(W&, m::DeleteOpen&);

// The editors: folders (editors/folder_ops.cc).
Update handle(W&, m::OpenFolder&);
Update handle(W&, m::NewFolder&);
Update handle(W&, m::SaveFolder&);
Update handle(W&, m::DeleteFolder&);
// The enable switch of the open folder.
Update toggle_open_folder(W&);
Update handle(W&, m::AskDeleteFolder&);
Update handle(W&, m::CancelDelete&);

// The editors: modules (editors/module_ops.cc).
Update handle(W&, m::OpenModule&);
Update handle(W&, m::NewModule&);
Update handle(W&, m::CreateModule&);
Update handle(W&, m::SaveModule&);

// The own package scene: local operations and the creator (own_package/own_handlers.cc).
Update handle(W&, m::NewPackage&);
Update handle(W&, m::CreatePackage&);
Update handle(W&, m::OpenOwnedPackage&);
Update handle(W&, m::SelectOwnedFile&);
Update handle(W&, m::SaveOwnedFile&);
Update handle(W&, m::ManifestEdited&);
Update handle(W&, m::BeginManifestEdit&);
Update handle(W&, m::RevertManifest&);
Update handle(W&, m::EditOwnedCapabilities&);
Update handle(W&, m::SaveManifest&);
Update handle(W&, m::StartRenameOwned&);
Update handle(W&, m::CommitRenameOwned&);
Update handle(W&, m::ToggleLocalEnabled&);
Update handle(W&, m::SetLocalUnsandboxed&);
Update handle(W&, m::RevealPackageFolder&);
Update handle(W&, m::DeleteOwned&);
Update handle(W&, m::SelectOwnedTab&);
Update handle(W&, m::AskDeletePackage&);
Update handle(W&, m::CancelDeletePackage&);
Update handle(W&, m::AskUnsandboxed&);
Update handle(W&, m::CancelUnsandboxed&);
Update handle(W&, m::RenameChanged&);
Update handle(W&, m::CancelRename&);
Update handle(W&, m::NewPackageNameChanged&);

// The own package scene: publishing (own_package/own_publish_handlers.cc).
Update handle(W&, m::PublishOwned&);
Update handle(W&, m::PublishFinished&);

// The own package scene: the registry side (own_package/own_cloud_handlers.cc).
Update handle(W&, m::OwnedShareLoaded&);
Update handle(W&, m::SetVisibility&);
Update handle(W&, m::VisibilityUpdated&);
Update handle(W&, m::YankVersion&);
Update handle(W&, m::AskDeleteVersion&);
Update handle(W&, m::CancelDeleteVersion&);
Update handle(W&, m::DeleteVersion&);
Update handle(W&, m::VersionsUpdated&);
Update handle(W&, m::ShareWithFriend&);
Update handle(W&, m::GrantsUpdated&);

// The own package scene: forks (own_package/own_fork_handlers.cc).
Update handle(W&, m::ForkInstalled&);
Update handle(W&, m::ForkFinished&);

// The installed package scene: opening, its detail (a result of an older
// selection is dropped), the update mode, a granted update and the source
// previews (installed/installed_handlers.cc).
Update handle(W&, m::OpenInstalledPackage&);
// Opens the package on its own, or with `parent` as one of its dependencies.
Update open_installed_package(W&, std::string specifier, std::optional<std::string> parent);
Update handle(W&, m::InstalledDetailLoaded&);
Update handle(W&, m::SetInstalledUpdateMode&);
Update handle(W&, m::GrantUpdate&);
Update handle(W&, m::SelectInstalledFile&);
Update handle(W&, m::ShowInstalledSource&);
Update handle(W&, m::InstalledSourceLoaded&);
Update handle(W&, m::InstalledResolvedForGraph&);
Update handle(W&, m::OpenDependency&);
Update handle(W&, m::KeepCurrentVersion&);
// The package graph's registry side: the lock entries whose edges are not
// known (or were taken at another version) are resolved, and each answer
// gives the entry's version, edges, consent mark and whether it can run.
window_kit::Task<Message> resolve_graph_deps(const W&);

// The installed packages: switching, sandbox and rating (installed/enabling_handlers.cc).
Update handle(W&, m::TogglePackageEnabled&);
Update handle(W&, m::SetActiveMember&);
Update handle(W&, m::SetTrusted&);
Update handle(W&, m::RateInstalledPackage&);
Update handle(W&, m::InstalledRatingUpdated&);

// The installed packages: uninstalling and the sweep of stale account
// installs (installed/uninstall_handlers.cc).
Update handle(W&, m::RequestUninstall&);
Update handle(W&, m::ConfirmUninstall&);
Update handle(W&, m::StaleAccountInstallsChecked&);
Update handle(W&, m::UninstallPlanLoaded&);
Update handle(W&, m::KeepDependencies&);
Update handle(W&, m::CancelUninstall&);
// Removes the lock entries of the user's own packages that the registry no
// longer has and that no local folder stands for; none when signed out.
window_kit::Task<Message> sweep_stale_account_installs(const W&);

// Discover and Private & Shared (discover/discover_handlers.cc).
Update handle(W&, m::OpenDiscover&);
Update handle(W&, m::LoadFeaturedDiscover&);
Update handle(W&, m::DiscoverSearch&);
Update handle(W&, m::DiscoverResultsLoaded&);
Update handle(W&, m::DiscoverSelect&);
Update handle(W&, m::DiscoverDetailLoaded&);
Update handle(W&, m::DiscoverCommentsLoaded&);
Update handle(W&, m::RatePackage&);
Update handle(W&, m::RatingUpdated&);
Update handle(W&, m::AddComment&);
Update handle(W&, m::CommentAdded&);
Update handle(W&, m::DiscoverInstall&);
Update handle(W&, m::OpenShared&);
Update handle(W&, m::MyCloudLoaded&);
Update handle(W&, m::SharedLoaded&);
Update handle(W&, m::DiscoverQueryChanged&);
Update handle(W&, m::CommentDraftChanged&);
Update handle(W&, m::FeaturedDiscoverLoaded&);
Update handle(W&, m::DiscoverCategorySelected&);

// An install from its resolution to the lock, and the settings section (install/install_handlers.cc).
Update handle(W&, m::BeginInstall&);
Update handle(W&, m::DiscoverInstallResult&);
Update handle(W&, m::InstallResolved&);
Update handle(W&, m::ConsentGrant&);
Update handle(W&, m::CancelConsent&);
Update handle(W&, m::DiscoverBack&);
Update handle(W&, m::ParamValueEdited&);
Update handle(W&, m::ParamPromptSubmit&);
Update handle(W&, m::ParamPromptCancel&);
Update handle(W&, m::ParamConfigSave&);
Update handle(W&, m::ParamConfigClearSecret&);

// The store inspector (store_inspector/store_handlers.cc).
Update handle(W&, m::OpenStore&);
Update handle(W&, m::ToggleStoreNode&);
Update handle(W&, m::CatalogueUpdated&);

}  // namespace korvel::ui::automations_window
