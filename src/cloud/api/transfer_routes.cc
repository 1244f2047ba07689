// The ownership transfer routes: offers of an area or an atlas, the lists of
// transfers received and offered, and the answers to one. What an
// acceptance changes is the service's business; nothing is kept here.

#include "cloud/api/cloud_api_client.h"
#include "cloud/map/uuid_text.h"

namespace korvel::cloud::api {

namespace {

Json offer_body(const boost::uuids::uuid& to_user) {
  Json body = Json::object();
  body["to_user_id"] = map::uuid_text(to_user);
  return body;
}

std::string transfer_path(const boost::uuids::uuid& transfer) { return "/transfers/" + map::uuid_text(transfer); }

}  // namespace

boost::asio::awaitable<CloudResult<std::vector<TransferView>>> CloudApiClient::transfers(
    TransferDirection direction) const {
  return get_with_query<std::vector<TransferView>>("/transfers", {{"direction", query_value(direction)}});
}

boost::asio::awaitable<CloudResult<TransferView>> CloudApiClient::offer_area_transfer(
    map::AreaId area, boost::uuids::uuid to_user) const {
  return post<TransferView>("/areas/" + area.to_string() + "/transfer", offer_body(to_user), true);
}

boost::asio::awaitable<CloudResult<TransferView>> CloudApiClient::offer_atlas_transfer(
    map::AtlasId atlas, boost::uuids::uuid to_user) const {
  return post<TransferView>("/atlases/" + atlas.to_string() + "/transfer", offer_body(to_user), true);
}

boost::asio::awaitable<CloudResult<TransferView>> CloudApiClient::accept_transfer(
    boost::uuids::uuid transfer, std::optional<std::string> name, std::optional<map::AtlasId> atlas) const {
  // Absent values leave their keys out; with neither the body is still {}.
  Json body = Json::object();
  if (name) body["name"] = std::move(*name);
  if (atlas) body["atlas_id"] = atlas->to_string();
  return post<TransferView>(transfer_path(transfer) + "/accept", std::move(body), true);
}

boost::asio::awaitable<CloudStatus> CloudApiClient::decline_transfer(boost::uuids::uuid transfer) const {
  return post_unit(transfer_path(transfer) + "/decline", std::nullopt, true);
}

boost::asio::awaitable<CloudStatus> CloudApiClient::cancel_transfer(boost::uuids::uuid transfer) const {
  return delete_(transfer_path(transfer));
}

}  // namespace korvel::cloud::api
