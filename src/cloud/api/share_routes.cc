// The sharing routes (grants of an area or an atlas: listed, made, changed,
// revoked) and the preview of an area as a grantee would see it. Nothing is
// cached or retried; the share dialogs keep what they show.

#include "cloud/api/cloud_api_client.h"
#include "cloud/map/map_json.h"
#include "cloud/map/uuid_text.h"

namespace korvel::cloud::api {

namespace {

std::string share_path(const boost::uuids::uuid& grant) { return "/shares/" + map::uuid_text(grant); }

QueryPairs preview_query(const PreviewAs& as) {
  struct Visit {
    QueryPairs operator()(PreviewAs::NoGrant) const { return {}; }
    QueryPairs operator()(const PreviewAs::Share& s) const { return {{"share_id", map::uuid_text(s.grant)}}; }
    QueryPairs operator()(const PreviewAs::User& u) const { return {{"as_user", map::uuid_text(u.user)}}; }
  };
  return std::visit(Visit{}, as.viewer);
}

boost::asio::awaitable<CloudResult<std::optional<map::AreaWithDetails>>> read_preview(
    boost::asio::awaitable<CloudResult<Json>> request) {
  auto data = co_await std::move(request);
  if (!data) co_return std::unexpected(std::move(data.error()));
  // Null: the viewer would see nothing of it, which is an answer too.
  if (data->is_null()) co_return std::nullopt;
  if (!data->is_object()) {
    co_return CloudError::Serialization{
        fmt::format("invalid type: {}, expected struct AreaWithDetails", json_unexpected(*data))};
  }
  auto read = map::read_json_value<map::AreaWithDetails>(*data);
  if (!read) co_return CloudError::from_json(read.error());
  co_return std::optional(std::move(*read));
}

}  // namespace

boost::asio::awaitable<CloudResult<std::vector<ShareGrantRow>>> CloudApiClient::shares(ShareDirection direction) const {
  return get_with_query<std::vector<ShareGrantRow>>("/shares", {{"direction", query_value(direction)}});
}

boost::asio::awaitable<CloudResult<std::vector<GrantTreeNode>>> CloudApiClient::area_shares(map::AreaId area) const {
  return get<std::vector<GrantTreeNode>>("/areas/" + area.to_string() + "/shares");
}

boost::asio::awaitable<CloudResult<ShareGrant>> CloudApiClient::create_share(CreateShareRequest request) const {
  return post<ShareGrant>("/shares", to_json(request), true);
}

boost::asio::awaitable<CloudResult<ShareGrant>> CloudApiClient::update_share(boost::uuids::uuid grant,
                                                                             SharePatch patch) const {
  return data_of<ShareGrant>(*this, {http::Method::Patch, share_path(grant), {}, to_json(patch), Auth::Required});
}

boost::asio::awaitable<CloudStatus> CloudApiClient::revoke_share(boost::uuids::uuid grant) const {
  return delete_(share_path(grant));
}

boost::asio::awaitable<CloudResult<std::optional<map::AreaWithDetails>>> CloudApiClient::preview(map::AreaId area,
                                                                                                 PreviewAs as) const {
  // The request holds its own copy of the client from here on.
  return read_preview(get_with_query<Json>("/areas/" + area.to_string() + "/preview", preview_query(as)));
}

}  // namespace korvel::cloud::api
