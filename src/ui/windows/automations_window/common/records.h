#pragma once

// The registry and package records that window messages carry but that the
// package scenes define. Messages hold them shared and immutable, so a
// cloned message shares what it carries.

#include <memory>

namespace korvel::cloud::registry {
struct ResolvedPackageWire;
struct VersionListItem;
}  // namespace korvel::cloud::registry

namespace korvel::ui::automations_window::records {

struct PackageSearchResult;
struct PackageDetail;
struct CommentView;
struct PackageGrantView;
struct FriendView;
struct PublishSummary;
struct ManifestEdit;
struct ManifestDraft;
struct ConsentPrompt;
struct ParamPrompt;
struct ParamConfig;
struct ParamValueEdit;
struct FilePreview;
struct UpdateDelta;
struct InstallResolution;
struct InstalledDetail;     // resolution, detail lines, permissions, version floor, detail
struct GraphResolution;     // resolution and permissions
struct OwnedShare;          // package id, public, friends, grants, versions
struct UpdateModeChoice;    // auto, or pinned with a version

template <class T>
using Shared = std::shared_ptr<const T>;

}  // namespace korvel::ui::automations_window::records
