#pragma once

// The friend list the transfer and share dialogs pick from, and how a
// friend is named and filtered there.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cloud/api/social_records.h"

namespace korvel::ui::map_editor_window::modals {

using cloud::api::FriendView;

// Loaded (in the service's order), the load's failure text, or loading.
struct FriendsLoading {};
using FriendsState = std::variant<std::vector<FriendView>, std::string, FriendsLoading>;

// The nickname, else the user id as hyphenated lower-case text.
[[nodiscard]] std::string friend_label(const FriendView& f);
// An empty filter (after trimming) passes everyone; otherwise the
// lower-cased filter must be part of the lower-cased label.
[[nodiscard]] bool friend_passes(const FriendView& f, std::string_view filter);

}  // namespace korvel::ui::map_editor_window::modals
