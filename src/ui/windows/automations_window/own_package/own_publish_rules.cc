/*
 * Judges a version text against the registry's list and turns the outcome into the words and
 * colour of the note under the publish row. publishing_sections passes one VersionProblem to both
 * the button and publish_note, so the two agree. Picking the latest version and finding how a
 * friend has the package are separate passes over lists the caller hands in; nothing is kept
 * between calls.
 */
#include "ui/windows/automations_window/own_package/own_publish_rules.h"

#include <algorithm>

#include <fmt/format.h>

#include "script/package/semver.h"

namespace korvel::ui::automations_window::own_package {

using cloud::registry::PackageGrantView;
using cloud::registry::VersionListItem;

VersionProblem version_problem(std::string_view text, const std::vector<VersionListItem>& published) {
  auto parsed = script::package::Version::parse(text);
  if (!parsed) {
    return {false, fmt::format("“{}” is not a valid semver version (e.g. 1.2.3). Edit the version in the Manifest "
                               "section above.",
                               text)};
  }
  if (!parsed->build.empty()) return {false, "Version must not include build metadata (drop the +… suffix)."};
  // The parsed form is compared, not the typed text. Yanked and deleted entries count as taken,
  // since neither flag is looked at.
  const std::string canonical = parsed->to_string();
  const bool taken = std::any_of(published.begin(), published.end(),
                                 [&](const VersionListItem& v) { return v.version == canonical; });
  return {taken, {}};
}

std::optional<PublishNote> publish_note(bool dirty, const VersionProblem& problem, std::string_view version_text) {
  // Unsaved edits come first and hide a version problem until the manifest is saved.
  if (dirty) return PublishNote{std::string(kSaveManifestFirst), false};
  if (problem.already_published) {
    return PublishNote{fmt::format("v{} is already published. Version numbers can’t be reused.", version_text), false};
  }
  if (!problem.message.empty()) return PublishNote{problem.message, true};
  return std::nullopt;
}

std::optional<std::size_t> latest_version(const std::vector<VersionListItem>& versions) {
  // The registry's list order is not the versions' order: the highest
  // precedence wins, and a number that does not parse never does.
  std::optional<std::size_t> found;
  std::optional<script::package::Version> best;
  for (std::size_t i = 0; i < versions.size(); ++i) {
    if (versions[i].yanked || versions[i].deleted) continue;
    auto parsed = script::package::Version::parse(versions[i].version);
    if (!parsed) continue;
    // Strictly greater, so the earlier of two equals stays. For 1.9.0, 1.10.0 and a yanked 2.0.0
    // the result is index 1.
    if (!best || script::package::compare_precedence(*parsed, *best) > 0) {
      best = std::move(*parsed);
      found = i;
    }
  }
  return found;
}

FriendShare friend_share(const std::vector<PackageGrantView>& grants, const boost::uuids::uuid& id) {
  bool all = false;
  for (const auto& g : grants) {
    // A friend's own grant wins even when an all-friends grant came earlier in the list.
    if (g.grantee_id == id) return FriendShare::OwnGrant;
    all = all || g.all_friends;
  }
  return all ? FriendShare::AllFriends : FriendShare::None;
}

}  // namespace korvel::ui::automations_window::own_package
