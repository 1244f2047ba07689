#pragma once

// The panel's requests as tasks, each on a copy of the panel's client,
// each result stamped with what it answers. For the panel's own files.

#include <string>

#include "ui/windows/settings_window/social/social_panel.h"

namespace korvel::ui::settings_window::social::requests {

[[nodiscard]] Task friends(const SocialPanel& panel, Stamp stamp);
[[nodiscard]] Task friend_requests(const SocialPanel& panel, Stamp stamp);
[[nodiscard]] Task blocks(const SocialPanel& panel, Stamp stamp);
// Nothing without transfer routes.
[[nodiscard]] Task transfers(const SocialPanel& panel, Stamp stamp);

// The lookup of the send flow, and that of the block flow.
[[nodiscard]] Task lookup_to_send(const SocialPanel& panel, std::string nickname, Stamp stamp);
[[nodiscard]] Task lookup_to_block(const SocialPanel& panel, std::string nickname, Stamp stamp);

[[nodiscard]] Task send_friend_request(const SocialPanel& panel, UserId user, Stamp stamp);
[[nodiscard]] Task accept_friend_request(const SocialPanel& panel, UserId user, Stamp stamp);
[[nodiscard]] Task delete_friend_request(const SocialPanel& panel, UserId user, Stamp stamp);
[[nodiscard]] Task remove_friend(const SocialPanel& panel, UserId user, Stamp stamp);
[[nodiscard]] Task block_user(const SocialPanel& panel, UserId user, Stamp stamp);
[[nodiscard]] Task unblock_user(const SocialPanel& panel, UserId user, Stamp stamp);

// Nothing without transfer routes.
[[nodiscard]] Task accept_transfer(const SocialPanel& panel, boost::uuids::uuid id, Stamp stamp);
[[nodiscard]] Task decline_transfer(const SocialPanel& panel, boost::uuids::uuid id, Stamp stamp);
[[nodiscard]] Task cancel_transfer(const SocialPanel& panel, boost::uuids::uuid id, Stamp stamp);

}  // namespace korvel::ui::settings_window::social::requests
