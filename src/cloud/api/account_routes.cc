// The account, sign-in session, API key, area preference and health routes
// of the cloud service client. Each sends one request; nothing here is
// retried, cached or logged, since codes, tokens and keys pass through.

#include "cloud/api/cloud_api_client.h"
#include "cloud/map/uuid_text.h"

namespace korvel::cloud::api {

namespace {

Json text_body(std::initializer_list<std::pair<const char*, std::string>> members) {
  Json body = Json::object();
  for (const auto& [key, value] : members) body[key] = value;
  return body;
}

}  // namespace

boost::asio::awaitable<CloudStatus> CloudApiClient::login(std::string email) const {
  return post_unit("/auth/login", text_body({{"email", std::move(email)}}), false);
}

boost::asio::awaitable<CloudResult<AuthSession>> CloudApiClient::verify_email(std::string email,
                                                                              std::string code) const {
  return post<AuthSession>("/auth/verify-email", text_body({{"email", std::move(email)}, {"code", std::move(code)}}),
                           false);
}

boost::asio::awaitable<CloudResult<SessionInfo>> CloudApiClient::refresh() const {
  return post<SessionInfo>("/auth/refresh", std::nullopt, true);
}

boost::asio::awaitable<CloudStatus> CloudApiClient::logout() const {
  return post_unit("/auth/logout", std::nullopt, true);
}

boost::asio::awaitable<CloudResult<UserProfile>> CloudApiClient::profile() const { return get<UserProfile>("/me"); }

boost::asio::awaitable<CloudResult<UserProfile>> CloudApiClient::set_nickname(std::string nickname) const {
  return data_of<UserProfile>(
      *this, {http::Method::Patch, "/me", {}, text_body({{"nickname", std::move(nickname)}}), Auth::Required});
}

boost::asio::awaitable<CloudResult<std::vector<SessionInfo>>> CloudApiClient::sessions() const {
  return get<std::vector<SessionInfo>>("/me/sessions");
}

boost::asio::awaitable<CloudStatus> CloudApiClient::delete_session(boost::uuids::uuid id) const {
  return delete_("/me/sessions/" + map::uuid_text(id));
}

boost::asio::awaitable<CloudResult<std::vector<ApiKeyInfo>>> CloudApiClient::api_keys() const {
  return get<std::vector<ApiKeyInfo>>("/me/api-keys");
}

boost::asio::awaitable<CloudResult<CreatedApiKey>> CloudApiClient::create_api_key() const {
  return post<CreatedApiKey>("/me/api-keys", std::nullopt, true);
}

boost::asio::awaitable<CloudStatus> CloudApiClient::delete_api_key(boost::uuids::uuid id) const {
  return delete_("/me/api-keys/" + map::uuid_text(id));
}

boost::asio::awaitable<CloudResult<std::vector<AreaPref>>> CloudApiClient::area_prefs() const {
  return get<std::vector<AreaPref>>("/me/area-prefs");
}

boost::asio::awaitable<CloudResult<AreaPref>> CloudApiClient::set_area_pref(boost::uuids::uuid area,
                                                                            bool disabled) const {
  Json body = Json::object();
  body["disabled"] = disabled;
  return data_of<AreaPref>(
      *this, {http::Method::Put, "/me/area-prefs/" + map::uuid_text(area), {}, std::move(body), Auth::Required});
}

boost::asio::awaitable<CloudStatus> CloudApiClient::check_for_updates() const {
  return unit_of(*this, {http::Method::Get, "/health", {}, std::nullopt, Auth::None});
}

CloudApiClient CloudApiClient::detached() const {
  return CloudApiClient(base_url_, CredentialSource(credentials_.get()), limits_);
}

}  // namespace korvel::cloud::api
