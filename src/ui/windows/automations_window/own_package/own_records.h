#pragma once

// The records of the own package scene that window messages carry: the
// manifest draft and its edits, a publish's summary, and the registry side
// of the open package. Each is the plain model's type under the window's
// record name.

#include <vector>

#include <boost/uuid/uuid.hpp>

#include "cloud/api/social_records.h"
#include "cloud/registry/package_grant_view.h"
#include "cloud/registry/version_list_item.h"
#include "core/package_plan/manifest_draft.h"
#include "core/package_plan/own_publish.h"
#include "ui/windows/automations_window/common/records.h"

namespace korvel::ui::automations_window::records {

struct ManifestDraft : package_plan::ManifestDraft {};
struct ManifestEdit : package_plan::ManifestEdit {};
struct PublishSummary : package_plan::PublishSummary {};
struct PackageGrantView : cloud::registry::PackageGrantView {};
struct FriendView : cloud::api::FriendView {};

// What the sharing-data task brings back for the open package.
struct OwnedShare {
  std::vector<FriendView> friends;
  std::vector<PackageGrantView> grants;
  boost::uuids::uuid package_id{};
  bool is_public = false;
  std::vector<cloud::registry::VersionListItem> versions;
};

}  // namespace korvel::ui::automations_window::records
