#pragma once

// What the window keeps of the open own package beyond its shared flags:
// the package as loaded, the creator's error, the registry side once the
// sharing data arrived, and the owner its specifier was last formed with.

#include <optional>
#include <string>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "cloud/api/social_records.h"
#include "cloud/registry/package_grant_view.h"
#include "cloud/registry/version_list_item.h"
#include "core/package_plan/isolate_plan.h"

namespace korvel::ui::automations_window::own_package {

struct OwnedPackageState {
  std::optional<package_plan::LocalPackage> package;
  std::optional<std::string> creator_error;
  std::optional<boost::uuids::uuid> package_id;
  std::vector<cloud::api::FriendView> friends;
  std::vector<cloud::registry::PackageGrantView> grants;
  std::vector<cloud::registry::VersionListItem> versions;
  // The registry could not be asked for them: `versions` says nothing then.
  bool versions_unread = false;
  // The published version whose delete waits for the user's yes.
  std::optional<std::string> confirm_delete_version;
  // Why the last publish failed, shown beside "Publish" too (the status
  // line is at the scene's top, out of sight from the button).
  std::optional<std::string> publish_failure;
  // The owner the package specifiers were last formed with ("local" or the
  // nickname): when it changes, what is stored under the old form follows.
  std::optional<std::string> spec_owner;
};

}  // namespace korvel::ui::automations_window::own_package
