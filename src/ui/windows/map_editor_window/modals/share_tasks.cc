/*
 * Turns the share dialogs' cloud calls into window tasks. Each task works on its own copy of the
 * API client, taken while the task is built, so callers must already have checked that
 * m.cloud.client is set. The answer goes to the caller's `done`, which makes it a message for the
 * window's update. offered_hosts is the exception: it computes its answer at once from the model.
 */
#include "ui/window_kit/awaited.h"
#include "ui/windows/map_editor_window/modals/share_tasks.h"

#include "cloud/api/cloud_api_client.h"

namespace korvel::ui::map_editor_window::modals {

using cloud::api::CloudApiClient;
using cloud::api::CloudResult;
using cloud::api::CloudStatus;

window_kit::Task<Message> send_shares(const Model& m, ShareRequests requests,
                                      std::function<Message(std::vector<ShareOutcome>)> done) {
  return window_kit::awaited<Message>(
      m.window_id,
      [api = *m.cloud.client, requests = std::move(requests)]() -> boost::asio::awaitable<std::vector<ShareOutcome>> {
        std::vector<ShareOutcome> out;
        // Outcomes keep the order and labels of the requests: if the first of two is refused,
        // `out` holds that error first and a default status second.
        for (const auto& [label, request] : requests) {
          CloudResult<cloud::api::ShareGrant> made = co_await api.create_share(request);
          out.push_back({label, made ? CloudStatus{} : CloudStatus(made.error())});
        }
        co_return out;
      },
      std::move(done));
}

window_kit::Task<Message> revoke_grant(const Model& m, const boost::uuids::uuid& grant,
                                       std::function<Message(CloudStatus)> done) {
  return window_kit::awaited<Message>(
      m.window_id, [api = *m.cloud.client, grant] { return api.revoke_share(grant); }, std::move(done));
}

window_kit::Task<Message> load_friends(const Model& m,
                                       std::function<Message(CloudResult<std::vector<FriendView>>)> done) {
  return window_kit::awaited<Message>(m.window_id, [api = *m.cloud.client] { return api.friends(); },
                                      std::move(done));
}

std::vector<HostHintChoice> offered_hosts(const Model& m, const config::HostKeySet& entries) {
  // m.server_hosts is a callable that may be unset, so it is tested before the call below.
  if (entries.empty() || !m.server_hosts) return {};
  return disclose_hosts(entries, m.server_hosts());
}

}  // namespace korvel::ui::map_editor_window::modals
