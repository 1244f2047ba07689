// The copy routes: the service makes a new area, or a new atlas of the
// copyable areas, for the user from what the user can see.

#include "cloud/api/cloud_api_client.h"
#include "cloud/map/map_json.h"

namespace korvel::cloud::api {

namespace {

boost::asio::awaitable<CloudResult<map::Area>> read_copy(boost::asio::awaitable<CloudResult<Json>> request) {
  auto data = co_await std::move(request);
  if (!data) co_return std::unexpected(std::move(data.error()));
  auto copy = map::read_json_value<map::Area>(*data);
  if (!copy) co_return CloudError::from_json(copy.error());
  co_return std::move(*copy);
}

}  // namespace

boost::asio::awaitable<CloudResult<map::Area>> CloudApiClient::copy_area(map::AreaId area,
                                                                         AreaCopyRequest request) const {
  // The request holds its own copy of the client from here on.
  return read_copy(post<Json>("/areas/" + area.to_string() + "/copy", to_json(request), true));
}

boost::asio::awaitable<CloudResult<AtlasCopyReport>> CloudApiClient::copy_atlas(map::AtlasId atlas,
                                                                                std::optional<std::string> name) const {
  return post<AtlasCopyReport>("/atlases/" + atlas.to_string() + "/copy", to_json(AreaCopyRequest{std::move(name), {}}),
                               true);
}

}  // namespace korvel::cloud::api
