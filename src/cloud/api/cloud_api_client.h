#pragma once

// The cloud service client's request core, on which every route of the
// account, social, sharing, transfer, copy, area-preference and secrets API
// stands. A value copied into every task that calls a route: a copy costs a
// text and three reference counts, and all copies share the one HTTP client
// (and so its connection pool), the credential source and the upgrade
// notice. The routes' operations take the client by value into their
// coroutine, so a request outlives the copy it was started from.

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "cloud/api/account_records.h"
#include "cloud/api/area_pref.h"
#include "cloud/api/request_core.h"
#include "cloud/api/social_records.h"
#include "cloud/api/transfer_records.h"
#include "cloud/api/copy_records.h"
#include "cloud/api/secret_records.h"
#include "cloud/api/share_records.h"
#include "cloud/map/area_document.h"

namespace korvel::cloud::api {

class CloudApiClient {
 public:
  // `base_url` loses every trailing '/'; it is not checked here, and one
  // that cannot form a URL fails each request with Network.
  CloudApiClient(std::string_view base_url, CredentialSource credentials, ApiLimits limits = {});

  [[nodiscard]] const std::string& base_url() const { return base_url_; }
  [[nodiscard]] const CredentialSource& credentials() const { return credentials_; }
  // The last version the service announced, or none since the client was built.
  [[nodiscard]] std::optional<std::string> upgrade_available() const { return upgrade_->get(); }
  // Cancels every request of this client and its copies at once.
  void shutdown() const { http_->shutdown(); }

  // One request: the answer whatever its status, or the CloudError of a
  // request that went unsent or unanswered. Every answer's upgrade
  // announcement is noted. An authenticated request reads the credential
  // when it starts; one that is not carries no bearer, even when signed in.
  [[nodiscard]] boost::asio::awaitable<CloudResult<http::HttpResponse>> send(http::Method method, std::string path,
                                                                             QueryPairs query,
                                                                             std::optional<Json> body,
                                                                             bool authenticated) const;

  [[nodiscard]] static CloudError error_for(const http::HttpResponse& response) { return api::error_for(response); }
  template <class T>
  [[nodiscard]] static CloudResult<T> parse_data(const http::HttpResponse& response) {
    return api::parse_data<T>(response);
  }
  [[nodiscard]] static CloudStatus parse_unit(const http::HttpResponse& response) { return api::parse_unit(response); }

  // Authenticated GET of the record in the answer's envelope.
  template <class T>
  [[nodiscard]] boost::asio::awaitable<CloudResult<T>> get(std::string path) const {
    return data_of<T>(*this, {http::Method::Get, std::move(path), {}, std::nullopt, Auth::Required});
  }
  template <class T>
  [[nodiscard]] boost::asio::awaitable<CloudResult<T>> get_with_query(std::string path, QueryPairs query) const {
    return data_of<T>(*this, {http::Method::Get, std::move(path), std::move(query), std::nullopt, Auth::Required});
  }
  template <class T>
  [[nodiscard]] boost::asio::awaitable<CloudResult<T>> post(std::string path, std::optional<Json> body,
                                                            bool authenticated) const {
    return data_of<T>(*this, {http::Method::Post, std::move(path), {}, std::move(body), auth_of(authenticated)});
  }
  [[nodiscard]] boost::asio::awaitable<CloudStatus> post_unit(std::string path, std::optional<Json> body,
                                                              bool authenticated) const;
  [[nodiscard]] boost::asio::awaitable<CloudStatus> delete_(std::string path) const;

  // Sign-in and the account (no credential for the first two; the code is
  // sent as the text typed, never as a number).
  [[nodiscard]] boost::asio::awaitable<CloudStatus> login(std::string email) const;
  [[nodiscard]] boost::asio::awaitable<CloudResult<AuthSession>> verify_email(std::string email,
                                                                              std::string code) const;
  [[nodiscard]] boost::asio::awaitable<CloudResult<SessionInfo>> refresh() const;
  [[nodiscard]] boost::asio::awaitable<CloudStatus> logout() const;
  [[nodiscard]] boost::asio::awaitable<CloudResult<UserProfile>> profile() const;
  [[nodiscard]] boost::asio::awaitable<CloudResult<UserProfile>> set_nickname(std::string nickname) const;

  // The user's sign-in sessions and API keys.
  [[nodiscard]] boost::asio::awaitable<CloudResult<std::vector<SessionInfo>>> sessions() const;
  [[nodiscard]] boost::asio::awaitable<CloudStatus> delete_session(boost::uuids::uuid id) const;
  [[nodiscard]] boost::asio::awaitable<CloudResult<std::vector<ApiKeyInfo>>> api_keys() const;
  [[nodiscard]] boost::asio::awaitable<CloudResult<CreatedApiKey>> create_api_key() const;
  [[nodiscard]] boost::asio::awaitable<CloudStatus> delete_api_key(boost::uuids::uuid id) const;

  // Friends and friend requests; a request is named by the other user's id,
  // and deleting one declines an incoming or withdraws an outgoing one. A
  // nickname that names nobody is NotFoundOrNoAccess.
  [[nodiscard]] boost::asio::awaitable<CloudResult<std::vector<FriendView>>> friends() const;
  [[nodiscard]] boost::asio::awaitable<CloudResult<UserRef>> lookup(std::string nickname) const;
  [[nodiscard]] boost::asio::awaitable<CloudStatus> send_friend_request(boost::uuids::uuid user) const;
  [[nodiscard]] boost::asio::awaitable<CloudResult<FriendRequests>> friend_requests() const;
  [[nodiscard]] boost::asio::awaitable<CloudStatus> accept_friend_request(boost::uuids::uuid sender) const;
  [[nodiscard]] boost::asio::awaitable<CloudStatus> delete_friend_request(boost::uuids::uuid other) const;
  [[nodiscard]] boost::asio::awaitable<CloudStatus> remove_friend(boost::uuids::uuid user) const;

  // The users the account blocked; block and unblock send no body.
  [[nodiscard]] boost::asio::awaitable<CloudResult<std::vector<BlockView>>> blocks() const;
  [[nodiscard]] boost::asio::awaitable<CloudStatus> block_user(boost::uuids::uuid user) const;
  [[nodiscard]] boost::asio::awaitable<CloudStatus> unblock_user(boost::uuids::uuid user) const;

  // The account's area preferences, and one area's set.
  [[nodiscard]] boost::asio::awaitable<CloudResult<std::vector<AreaPref>>> area_prefs() const;
  [[nodiscard]] boost::asio::awaitable<CloudResult<AreaPref>> set_area_pref(boost::uuids::uuid area,
                                                                            bool disabled) const;

  // Ownership transfers: offers of an area or an atlas to one user, and
  // their answers. Acceptance always sends a JSON body ({} with neither
  // value); decline and cancel send none.
  [[nodiscard]] boost::asio::awaitable<CloudResult<std::vector<TransferView>>> transfers(
      TransferDirection direction) const;
  [[nodiscard]] boost::asio::awaitable<CloudResult<TransferView>> offer_area_transfer(map::AreaId area,
                                                                                      boost::uuids::uuid to_user) const;
  [[nodiscard]] boost::asio::awaitable<CloudResult<TransferView>> offer_atlas_transfer(
      map::AtlasId atlas, boost::uuids::uuid to_user) const;
  [[nodiscard]] boost::asio::awaitable<CloudResult<TransferView>> accept_transfer(
      boost::uuids::uuid transfer, std::optional<std::string> name = std::nullopt,
      std::optional<map::AtlasId> atlas = std::nullopt) const;
  [[nodiscard]] boost::asio::awaitable<CloudStatus> decline_transfer(boost::uuids::uuid transfer) const;
  [[nodiscard]] boost::asio::awaitable<CloudStatus> cancel_transfer(boost::uuids::uuid transfer) const;

  // Grants of an area or an atlas. A patch writes only the flags it holds;
  // callers skip an empty one (changed_rights).
  [[nodiscard]] boost::asio::awaitable<CloudResult<std::vector<ShareGrantRow>>> shares(
      ShareDirection direction) const;
  [[nodiscard]] boost::asio::awaitable<CloudResult<std::vector<GrantTreeNode>>> area_shares(map::AreaId area) const;
  [[nodiscard]] boost::asio::awaitable<CloudResult<ShareGrant>> create_share(CreateShareRequest request) const;
  [[nodiscard]] boost::asio::awaitable<CloudResult<ShareGrant>> update_share(boost::uuids::uuid grant,
                                                                             SharePatch patch) const;
  [[nodiscard]] boost::asio::awaitable<CloudStatus> revoke_share(boost::uuids::uuid grant) const;
  // The area as the viewer would receive it; none when they would see nothing.
  [[nodiscard]] boost::asio::awaitable<CloudResult<std::optional<map::AreaWithDetails>>> preview(map::AreaId area,
                                                                                                 PreviewAs as) const;

  // Copies made by the service, as the user sees the source; both send a
  // JSON body, {} when no name or atlas is given.
  [[nodiscard]] boost::asio::awaitable<CloudResult<map::Area>> copy_area(map::AreaId area,
                                                                         AreaCopyRequest request = {}) const;
  [[nodiscard]] boost::asio::awaitable<CloudResult<AtlasCopyReport>> copy_atlas(
      map::AtlasId atlas, std::optional<std::string> name = std::nullopt) const;

  // An area's secret parts, and marks set or cleared in one request.
  [[nodiscard]] boost::asio::awaitable<CloudResult<std::vector<SecretEntity>>> area_secrets(map::AreaId area) const;
  [[nodiscard]] boost::asio::awaitable<CloudResult<SecretMarksResult>> secret_marks(
      map::AreaId area, const SecretMarksRequest& request) const;

  // GET /health without a credential; only the status is read. An
  // announced version lands in upgrade_available().
  [[nodiscard]] boost::asio::awaitable<CloudStatus> check_for_updates() const;

  // A client of its own (HTTP client, upgrade notice) over the same address
  // whose credential is a copy of the current one: it keeps the token after
  // the shared credential is cleared, as a remote sign-out needs.
  [[nodiscard]] CloudApiClient detached() const;

 private:
  static Auth auth_of(bool authenticated) { return authenticated ? Auth::Required : Auth::None; }
  static boost::asio::awaitable<CloudResult<http::HttpResponse>> send_request(CloudApiClient self,
                                                                               ApiRequest api_request);
  static boost::asio::awaitable<CloudStatus> unit_of(CloudApiClient self, ApiRequest api_request);

  template <class T>
  static boost::asio::awaitable<CloudResult<T>> data_of(CloudApiClient self, ApiRequest api_request) {
    auto response = co_await send_request(std::move(self), std::move(api_request));
    if (!response) co_return std::unexpected(std::move(response.error()));
    co_return api::parse_data<T>(*response);
  }

  std::string base_url_;
  std::shared_ptr<http::HttpClient> http_;
  CredentialSource credentials_;
  std::shared_ptr<UpgradeNotice> upgrade_;
  ApiLimits limits_;
};

}  // namespace korvel::cloud::api
