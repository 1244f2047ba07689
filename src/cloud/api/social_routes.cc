// The friends, friend request, user lookup and block routes of the cloud
// service client. Each sends one request; nothing here is retried, cached
// or logged. Who may befriend or block whom is the service's to decide.

#include "cloud/api/cloud_api_client.h"
#include "cloud/map/uuid_text.h"

namespace korvel::cloud::api {

boost::asio::awaitable<CloudResult<std::vector<FriendView>>> CloudApiClient::friends() const {
  return get<std::vector<FriendView>>("/friends");
}

boost::asio::awaitable<CloudResult<UserRef>> CloudApiClient::lookup(std::string nickname) const {
  // Sent as typed: whether a nickname matches is the service's rule.
  return get_with_query<UserRef>("/users/lookup", {{"nickname", std::move(nickname)}});
}

boost::asio::awaitable<CloudStatus> CloudApiClient::send_friend_request(boost::uuids::uuid user) const {
  Json body = Json::object();
  body["user_id"] = map::uuid_text(user);
  return post_unit("/friends/requests", std::move(body), true);
}

boost::asio::awaitable<CloudResult<FriendRequests>> CloudApiClient::friend_requests() const {
  return get<FriendRequests>("/friends/requests");
}

boost::asio::awaitable<CloudStatus> CloudApiClient::accept_friend_request(boost::uuids::uuid sender) const {
  return post_unit("/friends/requests/" + map::uuid_text(sender) + "/accept", std::nullopt, true);
}

boost::asio::awaitable<CloudStatus> CloudApiClient::delete_friend_request(boost::uuids::uuid other) const {
  return delete_("/friends/requests/" + map::uuid_text(other));
}

boost::asio::awaitable<CloudStatus> CloudApiClient::remove_friend(boost::uuids::uuid user) const {
  return delete_("/friends/" + map::uuid_text(user));
}

boost::asio::awaitable<CloudResult<std::vector<BlockView>>> CloudApiClient::blocks() const {
  return get<std::vector<BlockView>>("/blocks");
}

boost::asio::awaitable<CloudStatus> CloudApiClient::block_user(boost::uuids::uuid user) const {
  return unit_of(*this, {http::Method::Put, "/blocks/" + map::uuid_text(user), {}, std::nullopt, Auth::Required});
}

boost::asio::awaitable<CloudStatus> CloudApiClient::unblock_user(boost::uuids::uuid user) const {
  return delete_("/blocks/" + map::uuid_text(user));
}

}  // namespace korvel::cloud::api
