// The panel's loads (friends, friend requests, blocks, transfers) and the
// nickname lookups of its send and block flows.

#include "ui/windows/settings_window/social/requests.h"

#include "ui/windows/settings_window/social/request_task.h"
#include "ui/windows/settings_window/social/transfer_routes.h"

namespace korvel::ui::settings_window::social::requests {

namespace {

using cloud::api::CloudApiClient;
using detail::ask;

// Asks for the received list and then the offered one, in turn on one client. The first failure
// ends the whole load with its error, so the panel gets both lists or neither. The routes and the
// client are taken by value: they live in the coroutine's frame and so outlast each suspension.
boost::asio::awaitable<CloudResult<TransferLists>> both_sides(std::shared_ptr<const TransferRoutes> routes,
                                                              CloudApiClient client) {
  auto received = co_await routes->list(client, TransferSide::Received);
  if (!received) co_return std::unexpected(std::move(received.error()));
  auto offered = co_await routes->list(client, TransferSide::Offered);
  if (!offered) co_return std::unexpected(std::move(offered.error()));
  co_return TransferLists{std::move(*received), std::move(*offered)};
}

}  // namespace

Task friends(const SocialPanel& panel, Stamp stamp) {
  return ask<message::FriendsLoaded>(panel, stamp, [](CloudApiClient c) { return c.friends(); });
}

Task friend_requests(const SocialPanel& panel, Stamp stamp) {
  return ask<message::RequestsLoaded>(panel, stamp, [](CloudApiClient c) { return c.friend_requests(); });
}

Task blocks(const SocialPanel& panel, Stamp stamp) {
  return ask<message::BlocksLoaded>(panel, stamp, [](CloudApiClient c) { return c.blocks(); });
}

Task transfers(const SocialPanel& panel, Stamp stamp) {
  // Without a usable `list` the task is empty: no request goes out, no TransfersLoaded answers it,
  // and the transfer lists stay as they were.
  if (!panel.transfer_routes || !panel.transfer_routes->list) return {};
  return ask<message::TransfersLoaded>(
      panel, stamp, [routes = panel.transfer_routes](CloudApiClient c) { return both_sides(routes, std::move(c)); });
}

Task lookup_to_send(const SocialPanel& panel, std::string nickname, Stamp stamp) {
  // The nickname is captured by value, so the lambda does not depend on this call's parameter. The
  // message type decides which flow the answer continues: this one leads to a friend request, the
  // one below to a block.
  return ask<message::SendLookupFinished>(panel, stamp, [nickname](CloudApiClient c) { return c.lookup(nickname); });
}

Task lookup_to_block(const SocialPanel& panel, std::string nickname, Stamp stamp) {
  return ask<message::BlockLookupFinished>(panel, stamp, [nickname](CloudApiClient c) { return c.lookup(nickname); });
}

}  // namespace korvel::ui::settings_window::social::requests
