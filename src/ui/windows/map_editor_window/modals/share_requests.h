#pragma once

// What the two share dialogs have in common: the five rights of a new
// grant, the requests made of the ticked friends, the outcome of each, and
// how a grant's rights read in a list.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "cloud/api/cloud_error.h"
#include "cloud/api/share_records.h"
#include "ui/windows/map_editor_window/modals/friends.h"

namespace korvel::ui::map_editor_window::modals {

enum class GrantFlag : std::uint8_t { Edit, Reshare, Copy, Secrets, Admin };

struct GrantFlags {
  bool can_edit = false;
  bool can_reshare = false;
  bool can_copy = false;
  bool include_secrets = false;
  bool can_admin = false;
  // The flags are independent: setting one never changes another.
  void set(GrantFlag flag, bool value);
  friend bool operator==(const GrantFlags&, const GrantFlags&) = default;
};

// Loaded, the load's failure text, or loading.
struct GrantsLoading {};
template <class Row>
using GrantsState = std::variant<std::vector<Row>, std::string, GrantsLoading>;

// One recipient's outcome of a submit, under the friend's label.
struct ShareOutcome {
  std::string label;
  cloud::api::CloudStatus result;
};

// One request per friend whose id is ticked, in friend-list order.
[[nodiscard]] std::vector<std::pair<std::string, cloud::api::CreateShareRequest>> recipient_requests(
    const std::vector<FriendView>& friends, const std::set<boost::uuids::uuid>& recipients,
    const cloud::api::ShareScope& scope, const GrantFlags& flags, std::optional<std::vector<std::string>> host_hints);

// "Shared with {}.", or why not; the friend who is no longer one is told
// apart.
[[nodiscard]] std::string outcome_line(const ShareOutcome& outcome);

// "edit", "re-share", "copy", "secrets" and "admin" joined by " · ", or
// "view" when the grant carries none of them: a grant that shows secrets
// or makes an admin must never read as view-only.
[[nodiscard]] std::string grant_rights_text(const cloud::api::ShareGrant& grant);

// The one rule of both dialogs for secrets on a folder-wide share: only the
// owner may include them, by ticking the box that says what it reveals.
inline constexpr const char* kFolderSecretsLabel =
    "Include secrets — reveals hidden rooms/exits in EVERY map in this folder, now and any added later "
    "(forward-only)";
inline constexpr const char* kOnlyOwnerSecrets = "Only the map's owner can share its secrets.";

}  // namespace korvel::ui::map_editor_window::modals
