#pragma once

// The messages the area and the folder share dialogs have alike: the
// friends' answer, the recipients' filter and ticks, the rights, the
// disclosed servers, the submit and its outcomes, and the revoke's asking.
// Each dialog's own namespace names them among its messages.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "cloud/api/cloud_error.h"
#include "ui/windows/map_editor_window/modals/friends.h"
#include "ui/windows/map_editor_window/modals/share_requests.h"

namespace korvel::ui::map_editor_window::modals::share_messages {

struct FriendsLoaded {
  std::uint64_t generation = 0;
  cloud::api::CloudResult<std::vector<FriendView>> result;
};
struct FilterChanged {
  std::string text;
};
struct RecipientToggled {
  boost::uuids::uuid user{};
  bool checked = false;
};
struct FlagChanged {
  GrantFlag flag = GrantFlag::Edit;
  bool value = false;
};
struct HostHintToggled {
  std::string host;
  bool value = false;
};
struct Submit {};
struct SharesCreated {
  std::uint64_t generation = 0;
  std::vector<ShareOutcome> results;
};
struct AutoClose {
  std::uint64_t generation = 0;
};
struct AskRevoke {
  boost::uuids::uuid grant{};
};
struct CancelRevoke {};
struct ConfirmRevoke {};

}  // namespace korvel::ui::map_editor_window::modals::share_messages
