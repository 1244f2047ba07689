#pragma once

// The cloud work both share dialogs hand back: the grants sent one after
// another, each answer awaited before the next request and a failure not
// stopping the rest.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ui/windows/map_editor_window/model.h"
#include "ui/windows/map_editor_window/modals/share_requests.h"

namespace korvel::ui::map_editor_window::modals {

using ShareRequests = std::vector<std::pair<std::string, cloud::api::CreateShareRequest>>;

[[nodiscard]] window_kit::Task<Message> send_shares(const Model& m, ShareRequests requests,
                                                    std::function<Message(std::vector<ShareOutcome>)> done);
[[nodiscard]] window_kit::Task<Message> revoke_grant(const Model& m, const boost::uuids::uuid& grant,
                                                     std::function<Message(cloud::api::CloudStatus)> done);
[[nodiscard]] window_kit::Task<Message> load_friends(
    const Model& m, std::function<Message(cloud::api::CloudResult<std::vector<FriendView>>)> done);
// The configured servers' hosts offered for the scope entries.
[[nodiscard]] std::vector<HostHintChoice> offered_hosts(const Model& m, const config::HostKeySet& entries);

// How long a fully successful submit's results stay before the dialog
// closes itself.
inline constexpr std::chrono::milliseconds kShareAutoClose{1400};

}  // namespace korvel::ui::map_editor_window::modals
