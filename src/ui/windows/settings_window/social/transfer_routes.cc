/*
 * Fills the social panel's table of transfer requests with coroutines that call the cloud client
 * and turn its answers into rows or a plain status. service_transfer_routes() just stores the
 * functions; nothing is sent until one is called and awaited. An error from the service passes
 * through to the caller, and the functions share no state.
 */
#include "ui/windows/settings_window/social/transfer_routes.h"

namespace korvel::ui::settings_window::social {

namespace {

using cloud::api::CloudApiClient;
using cloud::api::TransferDirection;
using cloud::api::TransferView;

// Fields are filled by position, so this order must follow TransferRow's declaration.
TransferRow row_of(TransferView t) {
  return TransferRow{t.id,
                     std::move(t.subject_kind),
                     std::move(t.subject_name),
                     std::move(t.from_nickname),
                     std::move(t.to_nickname),
                     std::move(t.status)};
}

// The client is taken by value so that it lives in the coroutine's frame across the suspension.
boost::asio::awaitable<CloudResult<std::vector<TransferRow>>> list(CloudApiClient client, TransferSide side) {
  auto listed = co_await client.transfers(side == TransferSide::Received ? TransferDirection::Received
                                                                         : TransferDirection::Offered);
  if (!listed) co_return std::unexpected(std::move(listed.error()));
  std::vector<TransferRow> rows;
  rows.reserve(listed->size());
  // Moves the strings out; the listed views aren't read again.
  for (TransferView& t : *listed) rows.push_back(row_of(std::move(t)));
  co_return rows;
}

boost::asio::awaitable<CloudStatus> accept(CloudApiClient client, boost::uuids::uuid id) {
  auto accepted = co_await client.accept_transfer(id);
  if (!accepted) co_return std::unexpected(std::move(accepted.error()));
  co_return CloudStatus{};
}

boost::asio::awaitable<CloudStatus> decline(CloudApiClient client, boost::uuids::uuid id) {
  co_return co_await client.decline_transfer(id);
}

boost::asio::awaitable<CloudStatus> cancel(CloudApiClient client, boost::uuids::uuid id) {
  co_return co_await client.cancel_transfer(id);
}

}  // namespace

std::shared_ptr<const TransferRoutes> service_transfer_routes() {
  auto routes = std::make_shared<TransferRoutes>();
  routes->list = list;
  routes->accept = accept;
  routes->decline = decline;
  routes->cancel = cancel;
  return routes;
}

}  // namespace korvel::ui::settings_window::social
