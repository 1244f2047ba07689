#pragma once

// The client calls the account tests make, compiled once (account_calls.cc)
// so that the tests' own files stay clear of Asio.

#include <memory>
#include <string>
#include <vector>

#include "cloud/api/account_records.h"
#include "cloud/api/cloud_error.h"
#include "support/stand_in_service.h"
#include "ui/window_kit/cloud_handles.h"

namespace korvel::test {
class CloudMapService;
}

namespace korvel::ui::app::test {

// The account tab's calls, through the handles' client.
cloud::api::CloudStatus send_code(const window_kit::CloudHandles& cloud, const std::string& email);
cloud::api::CloudResult<cloud::api::AuthSession> verify_code(const window_kit::CloudHandles& cloud,
                                                            const std::string& email, const std::string& code);
cloud::api::CloudResult<cloud::api::UserProfile> set_nickname(const window_kit::CloudHandles& cloud,
                                                             const std::string& nickname);
cloud::api::CloudResult<std::vector<cloud::api::SessionInfo>> list_sessions(const window_kit::CloudHandles& cloud);
// The handles of a second account signed in with `token`, beside the app's.
window_kit::CloudHandles handles_with_token(const std::string& base_url, const std::string& token);
// Accepts every friend request the account has received; how many.
cloud::api::CloudResult<std::size_t> accept_friend_requests(const window_kit::CloudHandles& cloud);

// A map service for the stand-in's map routes, and the stand-in's groups
// with them (account, area preferences, maps).
std::shared_ptr<korvel::test::CloudMapService> make_map_service();
korvel::test::StandInService::Options stand_in_with_maps(std::shared_ptr<korvel::test::CloudMapService> maps);

}  // namespace korvel::ui::app::test
