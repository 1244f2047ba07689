#pragma once

// The area share dialog: grants of the open area (or, for the owner of an
// area in a folder, of its whole folder) to ticked friends, a preview of
// what a recipient sees, and the tree of the area's grants with their
// edits and revokes. Plain data; share_update.h applies its messages.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "base/out_of_line_variant.h"
#include "cloud/api/cloud_error.h"
#include "cloud/api/secret_records.h"
#include "cloud/api/share_records.h"
#include "cloud/map/map_ids.h"
#include "ui/windows/map_editor_window/modals/friends.h"
#include "ui/windows/map_editor_window/modals/host_hints.h"
#include "ui/windows/map_editor_window/modals/share_messages.h"
#include "ui/windows/map_editor_window/modals/share_requests.h"

namespace korvel::ui::map_editor_window::modals {

struct SecretCounts {
  std::uint64_t rooms = 0;
  std::uint64_t exits = 0;
  std::uint64_t others = 0;  // labels, shapes and properties
  friend bool operator==(const SecretCounts&, const SecretCounts&) = default;
};

// What one audience would see of the area.
struct PreviewSummary {
  std::string audience;
  std::string area_name;
  std::vector<std::string> linked_areas;
  std::uint64_t rooms = 0;
  std::uint64_t exits = 0;
  std::uint64_t labels = 0;
  std::uint64_t shapes = 0;
  std::uint64_t properties = 0;
  std::uint64_t hidden_links = 0;
  friend bool operator==(const PreviewSummary&, const PreviewSummary&) = default;
};
namespace preview {
struct Idle {};
struct Loading {};
struct Unavailable {
  std::string text;
};
struct Failed {
  std::string text;
};
}  // namespace preview
using PreviewState = std::variant<preview::Idle, preview::Loading, preview::Unavailable, PreviewSummary, preview::Failed>;

// The pending flag edit of one grant.
struct GrantEdit {
  cloud::api::ShareGrant grant;  // as it was when editing began
  std::optional<std::string> error;
  boost::uuids::uuid grant_id{};
  GrantFlags flags;
  bool secrets_editable = false;  // the owner's, on a grant not passed on
  bool admin_editable = false;    // as secrets, on a grant the owner made
  bool saving = false;
};

struct ShareDialog {
  std::uint64_t generation = 0;
  map::AreaId area_id;
  std::string area_name;
  std::optional<std::string> owner_nickname;
  bool is_owner = false;
  std::optional<boost::uuids::uuid> viewer_id;
  std::optional<map::AtlasId> atlas_id;  // offered as scope to the owner only
  bool atlas_scope = false;
  FriendsState friends = FriendsLoading{};
  std::string filter;
  std::set<boost::uuids::uuid> recipients;
  GrantFlags flags;
  std::vector<HostHintChoice> host_hints;
  std::optional<SecretCounts> secret_counts;
  bool sharing = false;
  std::vector<ShareOutcome> results;
  bool done = false;
  GrantsState<cloud::api::GrantTreeNode> grants = GrantsLoading{};
  std::optional<boost::uuids::uuid> selected_grant;
  std::optional<GrantEdit> edit;
  std::optional<boost::uuids::uuid> confirm_revoke;
  bool revoking = false;
  std::optional<std::string> error;
  // The error line is a reload's failure, which the next list replaces; a
  // change's failure stays until the user acts again.
  bool error_from_load = false;
  PreviewState preview = preview::Idle{};
};

namespace share {
using share_messages::FriendsLoaded;
using share_messages::FilterChanged;
using share_messages::RecipientToggled;
using share_messages::FlagChanged;
using share_messages::HostHintToggled;
using share_messages::Submit;
using share_messages::SharesCreated;
using share_messages::AutoClose;
using share_messages::AskRevoke;
using share_messages::CancelRevoke;
using share_messages::ConfirmRevoke;

// The signed-in user, whose own grants a recipient may manage.
struct ViewerLoaded {
  std::uint64_t generation = 0;
  cloud::api::CloudResult<cloud::api::UserProfile> result;
};
struct SecretsLoaded {
  std::uint64_t generation = 0;
  cloud::api::CloudResult<std::vector<cloud::api::SecretEntity>> result;
};
struct GrantsLoaded {
  std::uint64_t generation = 0;
  cloud::api::CloudResult<std::vector<cloud::api::GrantTreeNode>> result;
};
struct ScopeChanged {
  bool atlas = false;
};
struct ReviewSecrets {};
struct PreviewRequested {};
struct PreviewLoaded {
  std::uint64_t generation = 0;
  cloud::api::CloudResult<std::optional<PreviewSummary>> result;
};
struct GrantSelected {
  boost::uuids::uuid grant{};
};
struct EditGrant {
  boost::uuids::uuid grant{};
};
struct EditFlagChanged {
  GrantFlag flag = GrantFlag::Edit;
  bool value = false;
};
struct CancelEdit {};
struct SaveEdit {};
struct GrantUpdated {
  std::uint64_t generation = 0;
  cloud::api::CloudResult<cloud::api::ShareGrant> result;
  boost::uuids::uuid grant{};
};
struct Revoked {
  std::uint64_t generation = 0;
  boost::uuids::uuid grant{};
  cloud::api::CloudStatus result;
};
}  // namespace share

// Copied, moved and destroyed by functions compiled once (share_dialog_message.cc), not in
// every file that passes the window's messages on.
struct ShareMessage : std::variant<
    share::FriendsLoaded, share::SecretsLoaded, share::GrantsLoaded, share::ScopeChanged, share::FilterChanged,
    share::RecipientToggled, share::FlagChanged, share::HostHintToggled, share::ReviewSecrets,
    share::PreviewRequested, share::PreviewLoaded, share::Submit, share::SharesCreated, share::AutoClose,
    share::GrantSelected, share::EditGrant, share::EditFlagChanged, share::CancelEdit, share::SaveEdit,
    share::GrantUpdated, share::AskRevoke, share::CancelRevoke, share::ConfirmRevoke, share::Revoked,
    share::ViewerLoaded> {
  KORVEL_VARIANT_MEMBERS_OUT_OF_LINE(ShareMessage);
};

// Who passed a grant on, as the access tree names it.
[[nodiscard]] std::string grant_attribution(const ShareDialog& d, const cloud::api::GrantTreeNode& node);
// The viewer may edit and revoke the grant: the owner every one, anybody
// else those they made.
[[nodiscard]] bool may_manage_grant(const ShareDialog& d, const cloud::api::GrantTreeNode& node);

}  // namespace korvel::ui::map_editor_window::modals
