#pragma once

// Everything that can happen to an Automations window, one alternative per
// user action or background result, in the catalogue's order. Views hold
// copies in their buttons; shared payloads (lists, snapshots, registry
// records) are shared by a copy, never copied.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <string>
#include <variant>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "base/out_of_line_variant.h"
#include "cloud/api/cloud_error.h"
#include "core/config/script_lang.h"
#include "core/keys/keymap.h"
#include "core/session/runtime_events.h"
#include "ui/windows/automations_window/code_buffer.h"
#include "ui/windows/automations_window/records_fwd.h"
#include "ui/windows/automations_window/model/script_tree.h"

namespace korvel::ui::automations_window {

template <class T>
using R = cloud::api::CloudResult<records::Shared<T>>;

struct FilesRead;
struct SavedFilesRead;

namespace message {
using Text = std::string;
// The step takes the tree over when no copy of the message shares it.
struct ScriptsLoaded { model::LoadErrors errors; std::shared_ptr<model::ScriptTree> tree; std::shared_ptr<const std::vector<model::UnplacedScript>> unplaced; };
// Without a read, each reads its file in the step; the opening's carry what
// the blocking pool read.
struct LoadFolders { std::shared_ptr<const FilesRead> read; };
struct LoadModules { std::shared_ptr<const FilesRead> read; };
struct LoadLocalPackages { std::shared_ptr<const FilesRead> read; };
struct LoadInstalledPackages { std::shared_ptr<const FilesRead> read; };
struct ShowDashboard {};
struct OpenScript { model::ScriptKey key; };
struct OpenFolder { Text path; };
struct OpenModule { Text name; };
struct OpenOwnedPackage { Text name; };
struct OpenInstalledPackage { Text specifier; };
struct OpenDependency { Text parent; Text specifier; };
struct OpenCreatorAutomation { Text creator; Text name; std::uint8_t kind = 0; };
struct ToggleFolderCollapsed { Text path; };
struct ToggleCreateMenu {};
struct SearchChanged { Text text; };
struct ClearSearch {};
struct SetSidebarFilter { std::uint8_t filter = 0; };
struct NewAlias {};
struct NewTrigger {};
struct NewHotkey {};
struct NewFolder {};
struct NewModule {};
struct NewPackage {};
struct EditorNameChanged { Text text; };
struct AliasPatternChanged { Text text; };
struct SetScriptFolder { std::optional<Text> folder; };
struct SetScriptLanguage { config::ScriptLang language = config::ScriptLang::Plaintext; };
struct CodeEdited { EditorAction action; };
struct TesterInputChanged { Text text; };
struct ToggleOpenEnabled {};
struct HotkeyRecorded { std::vector<keys::MaybePhysicalKey> keys; };
struct AddTriggerPattern {};
struct RemoveTriggerPattern { std::size_t index = 0; };
struct SetTriggerPatternKind { std::size_t index = 0; std::uint8_t kind = 0; };
struct SetTriggerPatternText { Text text; std::size_t index = 0; };
struct SaveOpen {};
struct CloseEditor {};
struct DeleteOpen {};
struct DiscardChanges {};
struct KeepEditing {};
// The unsaved-edits guard's third answer: save the open item, then go on
// with what waited.
struct SaveAndGoOn {};
// The window's close, asked first while edits are unsaved.
struct CloseWindow {};
struct FolderNameChanged { Text text; };
struct SaveFolder {};
struct AskDeleteFolder {};
struct CancelDelete {};
struct DeleteFolder { bool with_items = false; };
struct SaveModule {};
struct ModuleNameChanged { Text text; };
struct CreateModule {};
struct SelectOwnedFile { Text path; };
struct SaveOwnedFile {};
struct ManifestEdited { records::Shared<records::ManifestEdit> edit; };
struct SelectOwnedTab { std::uint8_t tab = 0; };
struct BeginManifestEdit {};
struct SaveManifest {};
struct RevertManifest {};
struct PublishOwned {};
// A published version's summary, or the publish's error text.
struct PublishFinished { std::variant<records::Shared<records::PublishSummary>, Text> result; };
struct AskDeletePackage {};
struct CancelDeletePackage {};
struct DeleteOwned {};
struct NewPackageNameChanged { Text text; };
struct CreatePackage {};
struct SetVisibility { bool is_public = false; };
struct VisibilityUpdated { cloud::api::CloudResult<bool> result; };
struct YankVersion { Text version; bool yanked = false; };
struct DeleteVersion { Text version; };
// `done`: what the request did, for the toast of its success.
struct VersionsUpdated { R<std::vector<cloud::registry::VersionListItem>> result; Text done{}; };
struct ShareWithFriend { boost::uuids::uuid friend_id{}; };
struct GrantsUpdated { R<std::vector<records::PackageGrantView>> result; };
struct OwnedShareLoaded { R<records::OwnedShare> result; };
struct InstalledDetailLoaded { std::uint64_t generation = 0; R<records::InstalledDetail> result; };
struct InstalledResolvedForGraph { Text specifier; R<records::GraphResolution> result; };
struct SetInstalledUpdateMode { records::Shared<records::UpdateModeChoice> mode; };
struct TogglePackageEnabled { Text specifier; };
struct SetActiveMember { Text specifier; std::vector<Text> others; };
struct ToggleLocalEnabled { Text name; };
struct SelectInstalledFile { Text path; };
struct ShowInstalledSource { bool show = false; };
struct InstalledSourceLoaded { Text path; R<records::FilePreview> result; };
struct RequestUninstall {};
// `secret_keys`: per specifier of the plan, its secret parameters' keys.
struct UninstallPlanLoaded { std::vector<Text> dependents; std::vector<Text> removable; std::map<Text, std::vector<Text>> secret_keys; };
struct KeepDependencies {};
struct CancelUninstall {};
struct ConfirmUninstall {};
struct ForkInstalled {};
struct ForkFinished { std::variant<std::pair<Text, bool>, Text> result; };
struct StaleAccountInstallsChecked { std::optional<bool> stale; };
struct RevealPackageFolder {};
struct StartRenameOwned {};
struct RenameChanged { Text text; };
struct CommitRenameOwned {};
struct CancelRename {};
struct AskUnsandboxed {};
struct CancelUnsandboxed {};
struct SetTrusted { bool trusted = false; };
struct EditOwnedCapabilities {};
struct SetLocalUnsandboxed { bool unsandboxed = false; };
struct GrantUpdate {};
struct KeepCurrentVersion {};
struct RateInstalledPackage { std::int16_t stars = 0; };
struct InstalledRatingUpdated { R<records::PackageDetail> result; };
struct OpenDiscover {};
struct LoadFeaturedDiscover {};
struct FeaturedDiscoverLoaded { R<std::vector<records::PackageSearchResult>> result; };
struct DiscoverQueryChanged { Text text; };
struct DiscoverSearch {};
struct DiscoverCategorySelected { std::uint8_t category = 0; };
struct DiscoverResultsLoaded { R<std::vector<records::PackageSearchResult>> result; };
struct DiscoverSelect { Text owner; boost::uuids::uuid package_id{}; };
struct DiscoverInstallResult { Text owner; Text name; };
struct DiscoverDetailLoaded { R<records::PackageDetail> result; };
struct DiscoverCommentsLoaded { R<std::vector<records::CommentView>> result; };
struct DiscoverBack {};
struct RatePackage { std::int16_t stars = 0; };
struct RatingUpdated { R<records::PackageDetail> result; };
struct CommentDraftChanged { Text text; };
struct AddComment {};
struct CommentAdded { R<records::CommentView> result; };
struct OpenUrl { Text url; };
struct DiscoverInstall {};
struct InstallResolved { std::uint64_t generation = 0; R<records::InstallResolution> result; };
struct ConsentGrant { bool enable = false; };
struct CancelConsent {};
// `prompt`: the edit is for the install's parameter prompt, not the
// package's settings.
struct ParamValueEdited { Text key; records::Shared<records::ParamValueEdit> edit; bool prompt = false; };
struct ParamPromptSubmit {};
struct ParamPromptCancel {};
struct ParamConfigSave {};
struct ParamConfigClearSecret { Text key; };
struct OpenShared {};
struct SharedLoaded { R<std::vector<records::PackageDetail>> result; };
struct MyCloudLoaded { R<std::vector<records::PackageDetail>> result; };
struct BeginInstall { Text owner; Text name; };
struct Reload {};
struct Inspect {};
struct OpenPalette {};
struct ClosePalette {};
struct PaletteQueryChanged { Text text; };
struct PaletteMove { int step = 1; };
struct PaletteRunActive {};
struct PaletteRunAt { std::size_t index = 0; };
struct ClearToast { std::uint64_t id = 0; };
struct AutomationEventReceived { session::AutomationEvent event; };
struct ToggleCreatorGroup { Text key; };
struct ShowAllCreatorRows { Text key; };
// The load problems the window holds, in the pane: what the files hold that
// could not be loaded or placed, each by its item or file.
struct ShowLoadErrors {};
struct OpenStore {};
struct CatalogueUpdated { std::shared_ptr<const store::CatalogueSnapshot> snapshot; };
struct ToggleStoreNode { Text path; };
// A save's result: none, or the writer's text. `saved` names the script the
// editor saved, `edits` counts the edits made before the save began (later
// ones keep the editor dirty), `fresh` is the tree of what the files hold
// afterwards (with what others saved meanwhile), none when unreadable.
struct ScriptsSaved {
  std::optional<Text> error;
  std::optional<model::ScriptKey> saved;
  std::uint64_t edits = 0;
  std::shared_ptr<const model::LoadedScripts> fresh;
};
// The answers to the question before a link opens.
struct ConfirmOpenUrl {};
struct CancelOpenUrl {};
// The question before a published version is deleted for good.
struct AskDeleteVersion { Text version; };
struct CancelDeleteVersion {};
// Something in the process wrote automation or folder files: the window
// reads its server's on the blocking pool, and the read comes back with its
// number; only the newest number's read is taken in.
struct SavedFilesChanged { std::uint64_t number = 0; std::shared_ptr<SavedFilesRead> read; };
}  // namespace message

// The catalogue in one group per scene folder, each a variant of its own,
// so that no one variant grows past a few dozen alternatives (a variant of
// all 154 takes a compiler minutes and gigabytes in every file that copies
// a message). A message still converts straight to `Message`;
// `catalogue_index` gives its place in the catalogue and `get_if` finds it.
namespace group {
// The window frame: loading, reload, inspection, the unsaved-edits guard, the
// dashboard, the toast, links and the session's broadcasts (the root's
// loading_handlers.cc and frame_handlers.cc).
struct Frame : std::variant<message::ScriptsLoaded, message::LoadFolders, message::LoadModules, message::LoadLocalPackages, message::LoadInstalledPackages, message::ShowDashboard, message::CloseEditor, message::DiscardChanges, message::KeepEditing, message::OpenUrl, message::Reload, message::Inspect, message::ClearToast, message::AutomationEventReceived, message::ConfirmOpenUrl, message::CancelOpenUrl, message::SavedFilesChanged, message::SaveAndGoOn, message::CloseWindow> {
  KORVEL_VARIANT_MEMBERS_OUT_OF_LINE(Frame);
};
// The sidebar (sidebar/).
struct Sidebar : std::variant<message::OpenCreatorAutomation, message::ToggleFolderCollapsed, message::ToggleCreateMenu, message::SearchChanged, message::ClearSearch, message::SetSidebarFilter, message::ToggleCreatorGroup, message::ShowAllCreatorRows, message::ShowLoadErrors> {
  KORVEL_VARIANT_MEMBERS_OUT_OF_LINE(Sidebar);
};
// The command palette (palette/).
struct Palette : std::variant<message::OpenPalette, message::ClosePalette, message::PaletteQueryChanged, message::PaletteMove, message::PaletteRunActive, message::PaletteRunAt> {
  KORVEL_VARIANT_MEMBERS_OUT_OF_LINE(Palette);
};
// The script, folder and module editors (editors/).
struct Editors : std::variant<message::OpenScript, message::OpenFolder, message::OpenModule, message::NewAlias, message::NewTrigger, message::NewHotkey, message::NewFolder, message::NewModule, message::EditorNameChanged, message::AliasPatternChanged, message::SetScriptFolder, message::SetScriptLanguage, message::CodeEdited, message::TesterInputChanged, message::ToggleOpenEnabled, message::HotkeyRecorded, message::AddTriggerPattern, message::RemoveTriggerPattern, message::SetTriggerPatternKind, message::SetTriggerPatternText, message::SaveOpen, message::DeleteOpen, message::FolderNameChanged, message::SaveFolder, message::AskDeleteFolder, message::CancelDelete, message::DeleteFolder, message::SaveModule, message::ModuleNameChanged, message::CreateModule, message::ScriptsSaved> {
  KORVEL_VARIANT_MEMBERS_OUT_OF_LINE(Editors);
};
// The own packages and the package creator (own_package/).
struct OwnPackage : std::variant<message::OpenOwnedPackage, message::NewPackage, message::SelectOwnedFile, message::SaveOwnedFile, message::ManifestEdited, message::SelectOwnedTab, message::BeginManifestEdit, message::SaveManifest, message::RevertManifest, message::PublishOwned, message::PublishFinished, message::AskDeletePackage, message::CancelDeletePackage, message::DeleteOwned, message::NewPackageNameChanged, message::CreatePackage, message::SetVisibility, message::VisibilityUpdated, message::YankVersion, message::DeleteVersion, message::VersionsUpdated, message::ShareWithFriend, message::GrantsUpdated, message::OwnedShareLoaded, message::ToggleLocalEnabled, message::ForkInstalled, message::ForkFinished, message::RevealPackageFolder, message::StartRenameOwned, message::RenameChanged, message::CommitRenameOwned, message::CancelRename, message::AskUnsandboxed, message::CancelUnsandboxed, message::EditOwnedCapabilities, message::SetLocalUnsandboxed, message::AskDeleteVersion, message::CancelDeleteVersion> {
  KORVEL_VARIANT_MEMBERS_OUT_OF_LINE(OwnPackage);
};
// The installed packages (installed/).
struct Installed : std::variant<message::OpenInstalledPackage, message::OpenDependency, message::InstalledDetailLoaded, message::InstalledResolvedForGraph, message::SetInstalledUpdateMode, message::TogglePackageEnabled, message::SetActiveMember, message::SelectInstalledFile, message::ShowInstalledSource, message::InstalledSourceLoaded, message::RequestUninstall, message::UninstallPlanLoaded, message::KeepDependencies, message::CancelUninstall, message::ConfirmUninstall, message::StaleAccountInstallsChecked, message::SetTrusted, message::GrantUpdate, message::KeepCurrentVersion, message::RateInstalledPackage, message::InstalledRatingUpdated> {
  KORVEL_VARIANT_MEMBERS_OUT_OF_LINE(Installed);
};
// Discover and Private & Shared (discover/).
struct Discover : std::variant<message::OpenDiscover, message::LoadFeaturedDiscover, message::FeaturedDiscoverLoaded, message::DiscoverQueryChanged, message::DiscoverSearch, message::DiscoverCategorySelected, message::DiscoverResultsLoaded, message::DiscoverSelect, message::DiscoverDetailLoaded, message::DiscoverCommentsLoaded, message::RatePackage, message::RatingUpdated, message::CommentDraftChanged, message::AddComment, message::CommentAdded, message::DiscoverInstall, message::OpenShared, message::SharedLoaded, message::MyCloudLoaded> {
  KORVEL_VARIANT_MEMBERS_OUT_OF_LINE(Discover);
};
// An install and a package's parameters (install/).
struct Install : std::variant<message::DiscoverInstallResult, message::DiscoverBack, message::InstallResolved, message::ConsentGrant, message::CancelConsent, message::ParamValueEdited, message::ParamPromptSubmit, message::ParamPromptCancel, message::ParamConfigSave, message::ParamConfigClearSecret, message::BeginInstall> {
  KORVEL_VARIANT_MEMBERS_OUT_OF_LINE(Install);
};
// The store inspector (store_inspector/).
struct StoreInspector : std::variant<message::OpenStore, message::CatalogueUpdated, message::ToggleStoreNode> {
  KORVEL_VARIANT_MEMBERS_OUT_OF_LINE(StoreInspector);
};
}  // namespace group

using Message = std::variant<group::Frame, group::Sidebar, group::Palette, group::Editors, group::OwnPackage, group::Installed, group::Discover, group::Install, group::StoreInspector>;

namespace detail {
template <class T, class V>
struct InGroup;
template <class T, class... Alts>
struct InGroup<T, std::variant<Alts...>> : std::bool_constant<(std::is_same_v<T, Alts> || ...)> {};
template <class T, std::size_t I = 0>
constexpr std::size_t group_of() {
  if constexpr (InGroup<T, VariantOf<std::variant_alternative_t<I, Message>>>::value) {
    return I;
  } else {
    static_assert(I + 1 < std::variant_size_v<Message>, "not a window message");
    return group_of<T, I + 1>();
  }
}
template <class T, class L>
struct IndexIn;
template <class T, template <class...> class L, class... Alts>
struct IndexIn<T, L<Alts...>> {
  static constexpr std::size_t value = [] {
    std::size_t i = 0;
    (void)((std::is_same_v<T, Alts> ? false : (++i, true)) && ...);
    return i;
  }();
};
template <class... Ts>
struct TypeList {};
// The catalogue's order, which the groups do not keep.
using Catalogue = TypeList<message::ScriptsLoaded, message::LoadFolders, message::LoadModules, message::LoadLocalPackages, message::LoadInstalledPackages, message::ShowDashboard, message::OpenScript, message::OpenFolder, message::OpenModule, message::OpenOwnedPackage, message::OpenInstalledPackage, message::OpenDependency, message::OpenCreatorAutomation, message::ToggleFolderCollapsed, message::ToggleCreateMenu, message::SearchChanged, message::ClearSearch, message::SetSidebarFilter, message::NewAlias, message::NewTrigger, message::NewHotkey, message::NewFolder, message::NewModule, message::NewPackage, message::EditorNameChanged, message::AliasPatternChanged, message::SetScriptFolder, message::SetScriptLanguage, message::CodeEdited, message::TesterInputChanged, message::ToggleOpenEnabled, message::HotkeyRecorded, message::AddTriggerPattern, message::RemoveTriggerPattern, message::SetTriggerPatternKind, message::SetTriggerPatternText, message::SaveOpen, message::CloseEditor, message::DeleteOpen, message::DiscardChanges, message::KeepEditing, message::FolderNameChanged, message::SaveFolder, message::AskDeleteFolder, message::CancelDelete, message::DeleteFolder, message::SaveModule, message::ModuleNameChanged, message::CreateModule, message::SelectOwnedFile, message::SaveOwnedFile, message::ManifestEdited, message::SelectOwnedTab, message::BeginManifestEdit, message::SaveManifest, message::RevertManifest, message::PublishOwned, message::PublishFinished, message::AskDeletePackage, message::CancelDeletePackage, message::DeleteOwned, message::NewPackageNameChanged, message::CreatePackage, message::SetVisibility, message::VisibilityUpdated, message::YankVersion, message::DeleteVersion, message::VersionsUpdated, message::ShareWithFriend, message::GrantsUpdated, message::OwnedShareLoaded, message::InstalledDetailLoaded, message::InstalledResolvedForGraph, message::SetInstalledUpdateMode, message::TogglePackageEnabled, message::SetActiveMember, message::ToggleLocalEnabled, message::SelectInstalledFile, message::ShowInstalledSource, message::InstalledSourceLoaded, message::RequestUninstall, message::UninstallPlanLoaded, message::KeepDependencies, message::CancelUninstall, message::ConfirmUninstall, message::ForkInstalled, message::ForkFinished, message::StaleAccountInstallsChecked, message::RevealPackageFolder, message::StartRenameOwned, message::RenameChanged, message::CommitRenameOwned, message::CancelRename, message::AskUnsandboxed, message::CancelUnsandboxed, message::SetTrusted, message::EditOwnedCapabilities, message::SetLocalUnsandboxed, message::GrantUpdate, message::KeepCurrentVersion, message::RateInstalledPackage, message::InstalledRatingUpdated, message::OpenDiscover, message::LoadFeaturedDiscover, message::FeaturedDiscoverLoaded, message::DiscoverQueryChanged, message::DiscoverSearch, message::DiscoverCategorySelected, message::DiscoverResultsLoaded, message::DiscoverSelect, message::DiscoverInstallResult, message::DiscoverDetailLoaded, message::DiscoverCommentsLoaded, message::DiscoverBack, message::RatePackage, message::RatingUpdated, message::CommentDraftChanged, message::AddComment, message::CommentAdded, message::OpenUrl, message::DiscoverInstall, message::InstallResolved, message::ConsentGrant, message::CancelConsent, message::ParamValueEdited, message::ParamPromptSubmit, message::ParamPromptCancel, message::ParamConfigSave, message::ParamConfigClearSecret, message::OpenShared, message::SharedLoaded, message::MyCloudLoaded, message::BeginInstall, message::Reload, message::Inspect, message::OpenPalette, message::ClosePalette, message::PaletteQueryChanged, message::PaletteMove, message::PaletteRunActive, message::PaletteRunAt, message::ClearToast, message::AutomationEventReceived, message::ToggleCreatorGroup, message::ShowAllCreatorRows, message::OpenStore, message::CatalogueUpdated, message::ToggleStoreNode, message::ScriptsSaved, message::ConfirmOpenUrl, message::CancelOpenUrl, message::AskDeleteVersion, message::CancelDeleteVersion, message::SavedFilesChanged, message::ShowLoadErrors, message::SaveAndGoOn, message::CloseWindow>;
}  // namespace detail

template <class T>
[[nodiscard]] const T* get_if(const Message& m) {
  constexpr std::size_t g = detail::group_of<T>();
  const auto* in = std::get_if<g>(&m);
  return in ? std::get_if<T>(in) : nullptr;
}
template <class T>
[[nodiscard]] T* get_if(Message& m) {
  return const_cast<T*>(get_if<T>(std::as_const(m)));
}
template <class T>
[[nodiscard]] bool holds(const Message& m) {
  return get_if<T>(m) != nullptr;
}
// The message's number in the catalogue (ScriptsLoaded 0 ... ToggleStoreNode
// 147, then the window's own).
[[nodiscard]] std::size_t catalogue_index(const Message& m);
template <class T>
inline constexpr std::size_t kCatalogueIndex = detail::IndexIn<T, detail::Catalogue>::value;

static_assert(kCatalogueIndex<message::RatePackage> == 114);
static_assert(kCatalogueIndex<message::RateInstalledPackage> == 100);
static_assert(kCatalogueIndex<message::ToggleStoreNode> == 147);
static_assert(kCatalogueIndex<message::CancelOpenUrl> == 150, "the catalogue's 148 messages and the window's own three");

struct MessageBox {
  Message message;
};

// The star rows hand these to their buttons. These and catalogue_index are
// defined in update.cc: their bodies instantiate the variants' visits and
// converting constructors, which every file of the window would compile.
[[nodiscard]] Message rate_package(std::int16_t stars);
[[nodiscard]] Message rate_installed_package(std::int16_t stars);

// The navigation that unsaved edits hold back.
[[nodiscard]] bool is_parked_navigation(const Message& m);

}  // namespace korvel::ui::automations_window
