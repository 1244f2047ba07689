#pragma once

// What the foot of the own package scene decides before it draws: whether
// the version text can be published and what the note says, which version
// is the latest, and how a friend has the package.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "cloud/registry/package_grant_view.h"
#include "cloud/registry/version_list_item.h"

namespace korvel::ui::automations_window::own_package {

// Why the version text cannot be published: none, already published (the
// registry never takes a version number twice, deleted ones included), or
// a message.
struct VersionProblem {
  bool already_published = false;
  std::string message;
  [[nodiscard]] bool none() const { return !already_published && message.empty(); }
};
VersionProblem version_problem(std::string_view version_text,
                               const std::vector<cloud::registry::VersionListItem>& published);

// Why Publish waits while the manifest has unsaved edits.
inline constexpr std::string_view kSaveManifestFirst = "Save your manifest changes before publishing.";

// The note under the publish row and whether it is a warning (amber) or an
// error; none when there is nothing to say.
struct PublishNote {
  std::string text;
  bool danger = false;
};
std::optional<PublishNote> publish_note(bool manifest_dirty, const VersionProblem& problem, std::string_view version_text);

// The highest version neither yanked nor deleted, wherever it stands in the
// list.
std::optional<std::size_t> latest_version(const std::vector<cloud::registry::VersionListItem>& versions);

// How a friend has the package: not at all, through a grant of their own
// (which the friend's button revokes), or only through a grant to all
// friends (which a press on one friend's button must not touch).
enum class FriendShare { None, OwnGrant, AllFriends };
FriendShare friend_share(const std::vector<cloud::registry::PackageGrantView>& grants, const boost::uuids::uuid& id);

}  // namespace korvel::ui::automations_window::own_package
