#pragma once

// The registry and package records that window messages carry, declared:
// records.h defines them. Messages hold them shared and immutable, so a
// cloned message shares what it carries.

#include <memory>

namespace korvel::cloud::registry {
struct ResolvedPackageWire;
struct VersionListItem;
struct PackageSearchResult;
struct PackageDetail;
struct CommentView;
}  // namespace korvel::cloud::registry

namespace korvel::package_plan {
struct ConsentPrompt;
struct ParamPrompt;
struct ParamConfig;
struct InstallResolution;
}  // namespace korvel::package_plan

namespace korvel::ui::automations_window::records {

using cloud::registry::CommentView;
using cloud::registry::PackageDetail;
using cloud::registry::PackageSearchResult;
struct PackageGrantView;
struct FriendView;
struct PublishSummary;
struct ManifestEdit;
struct ManifestDraft;
using package_plan::ConsentPrompt;
using package_plan::ParamConfig;
using package_plan::ParamPrompt;
// One edit of a parameter's value.
struct ParamValueEdit;
struct FilePreview;
struct UpdateDelta;
using package_plan::InstallResolution;
struct InstalledDetail;     // resolution, detail lines, permissions, version floor, detail
struct GraphResolution;     // resolution and permissions
struct OwnedShare;          // package id, public, friends, grants, versions
struct UpdateModeChoice;    // auto, or pinned with a version

template <class T>
using Shared = std::shared_ptr<const T>;

}  // namespace korvel::ui::automations_window::records
