#include "cloud/api/cloud_api_client.h"

namespace korvel::cloud::api {

CloudApiClient::CloudApiClient(std::string_view base_url, CredentialSource credentials, ApiLimits limits)
    : base_url_(trim_base_url(base_url)),
      http_(versioned_http_client()),
      credentials_(std::move(credentials)),
      upgrade_(std::make_shared<UpgradeNotice>()),
      limits_(limits) {}

boost::asio::awaitable<CloudResult<http::HttpResponse>> CloudApiClient::send(http::Method method, std::string path,
                                                                             QueryPairs query,
                                                                             std::optional<Json> body,
                                                                             bool authenticated) const {
  return send_request(*this, {method, std::move(path), std::move(query), std::move(body), auth_of(authenticated)});
}

boost::asio::awaitable<CloudStatus> CloudApiClient::post_unit(std::string path, std::optional<Json> body,
                                                              bool authenticated) const {
  return unit_of(*this, {http::Method::Post, std::move(path), {}, std::move(body), auth_of(authenticated)});
}

boost::asio::awaitable<CloudStatus> CloudApiClient::delete_(std::string path) const {
  return unit_of(*this, {http::Method::Delete, std::move(path), {}, std::nullopt, Auth::Required});
}

boost::asio::awaitable<CloudResult<http::HttpResponse>> CloudApiClient::send_request(CloudApiClient self,
                                                                                   ApiRequest api_request) {
  auto request = build_request(self.base_url_, std::move(api_request), self.credentials_, self.limits_.json);
  if (!request) co_return std::unexpected(std::move(request.error()));
  co_return co_await perform(self.http_, std::move(*request), self.upgrade_);
}

boost::asio::awaitable<CloudStatus> CloudApiClient::unit_of(CloudApiClient self, ApiRequest api_request) {
  auto response = co_await send_request(std::move(self), std::move(api_request));
  if (!response) co_return std::unexpected(std::move(response.error()));
  co_return api::parse_unit(*response);
}

}  // namespace korvel::cloud::api
