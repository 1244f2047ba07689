#pragma once

// The folder share dialog: grants of a whole folder, every map in it and
// every map added later, to ticked friends; and the grants it already has,
// each revocable. Plain data; share_atlas_update.h applies its messages.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "base/out_of_line_variant.h"
#include "cloud/api/cloud_error.h"
#include "cloud/api/share_records.h"
#include "cloud/map/map_ids.h"
#include "ui/windows/map_editor_window/modals/friends.h"
#include "ui/windows/map_editor_window/modals/host_hints.h"
#include "ui/windows/map_editor_window/modals/share_messages.h"
#include "ui/windows/map_editor_window/modals/share_requests.h"

namespace korvel::ui::map_editor_window::modals {

struct ShareAtlasDialog {
  // Results carry the generation of the dialog that asked.
  std::uint64_t generation = 0;
  map::AtlasId atlas_id;
  std::string atlas_name;
  // Secrets and admin rights are the owner's to give.
  bool is_owner = false;
  FriendsState friends = FriendsLoading{};
  GrantsState<cloud::api::ShareGrantRow> grants = GrantsLoading{};
  std::string filter;
  std::set<boost::uuids::uuid> recipients;
  GrantFlags flags;
  std::vector<HostHintChoice> host_hints;
  std::vector<ShareOutcome> results;
  std::optional<std::string> error;
  // As the area dialog's: a reload's failure, replaced by the next list.
  bool error_from_load = false;
  bool sharing = false;
  bool done = false;
  std::optional<boost::uuids::uuid> confirm_revoke;
  bool revoking = false;
};

namespace share_atlas {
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

struct GrantsLoaded {
  std::uint64_t generation = 0;
  cloud::api::CloudResult<std::vector<cloud::api::ShareGrantRow>> result;
};
struct Revoked {
  std::uint64_t generation = 0;
  cloud::api::CloudStatus result;
};
}  // namespace share_atlas

// Copied, moved and destroyed by functions compiled once (share_atlas_dialog_message.cc), not in
// every file that passes the window's messages on.
struct ShareAtlasMessage : std::variant<
    share_atlas::FriendsLoaded, share_atlas::GrantsLoaded, share_atlas::FilterChanged,
    share_atlas::RecipientToggled, share_atlas::FlagChanged, share_atlas::HostHintToggled, share_atlas::Submit,
    share_atlas::SharesCreated, share_atlas::AutoClose, share_atlas::AskRevoke, share_atlas::CancelRevoke,
    share_atlas::ConfirmRevoke, share_atlas::Revoked> {
  KORVEL_VARIANT_MEMBERS_OUT_OF_LINE(ShareAtlasMessage);
};

inline constexpr const char* kRevokeGone = "Couldn't revoke — the grant may already be gone.";

}  // namespace korvel::ui::map_editor_window::modals
