/*
 * Runs the cloud client's awaitable calls to their end and hands tests the plain results, so
 * callers need no coroutine of their own. The handles passed in choose the client, and with it the
 * account, that a call uses. The map service built here is meant to be given to stand_in_with_maps
 * as well as kept by the test, so that both work on the same maps.
 */
#include "ui/app/account_calls.h"

#include "cloud/api/cloud_api_client.h"
#include "cloud/map/uuid_text.h"
#include "cloud/run_awaitable.h"
#include "support/cloud_map_service.h"

namespace korvel::ui::app::test {

cloud::api::CloudStatus send_code(const window_kit::CloudHandles& cloud, const std::string& email) {
  return korvel::test::run_awaitable(cloud.client->login(email));
}

cloud::api::CloudResult<cloud::api::AuthSession> verify_code(const window_kit::CloudHandles& cloud,
                                                            const std::string& email, const std::string& code) {
  return korvel::test::run_awaitable(cloud.client->verify_email(email, code));
}

cloud::api::CloudResult<cloud::api::UserProfile> set_nickname(const window_kit::CloudHandles& cloud,
                                                             const std::string& nickname) {
  return korvel::test::run_awaitable(cloud.client->set_nickname(nickname));
}

cloud::api::CloudResult<std::vector<cloud::api::SessionInfo>> list_sessions(const window_kit::CloudHandles& cloud) {
  return korvel::test::run_awaitable(cloud.client->sessions());
}

window_kit::CloudHandles handles_with_token(const std::string& base_url, const std::string& token) {
  // Goes to both the handles and their client, so the two start from the same token.
  const cloud::api::CredentialSource credentials(cloud::api::Credential{cloud::api::CredentialKind::Session, token});
  window_kit::AccountSnapshot snapshot;
  // Set by hand because no sign-in runs here; the other snapshot fields keep their defaults.
  snapshot.signed_in = true;
  return {std::make_shared<window_kit::SnapshotCell>(snapshot), std::make_shared<const std::string>(base_url),
          credentials, std::make_shared<const cloud::api::CloudApiClient>(base_url, credentials)};
}

// Reads the list once and accepts its entries one at a time, stopping at the first failure. With
// three incoming requests and the second refused, the first stays accepted, the third is not
// tried, and the caller gets the error instead of a count. An empty list gives 0.
cloud::api::CloudResult<std::size_t> accept_friend_requests(const window_kit::CloudHandles& cloud) {
  auto requests = korvel::test::run_awaitable(cloud.client->friend_requests());
  if (!requests) return std::unexpected(requests.error());
  for (const auto& r : requests->incoming) {
    if (auto done = korvel::test::run_awaitable(cloud.client->accept_friend_request(r.user_id)); !done) {
      return std::unexpected(done.error());
    }
  }
  return requests->incoming.size();
}

std::shared_ptr<korvel::test::CloudMapService> make_map_service() {
  return std::make_shared<korvel::test::CloudMapService>(
      "", map::parse_uuid_text("5a0d1e00-0000-4000-8000-00000000ffff").value());
}

korvel::test::StandInService::Options stand_in_with_maps(std::shared_ptr<korvel::test::CloudMapService> maps) {
  korvel::test::StandInService::Options options;
  options.groups = {korvel::test::stand_in_account_routes(), korvel::test::stand_in_area_pref_routes(),
                    korvel::test::stand_in_map_routes(std::move(maps))};
  return options;
}

}  // namespace korvel::ui::app::test
