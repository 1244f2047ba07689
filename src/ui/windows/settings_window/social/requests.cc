#include "ui/windows/settings_window/social/requests.h"

#include <cassert>

#include "ui/window_kit/awaited.h"
#include "ui/windows/settings_window/social/transfer_routes.h"

namespace korvel::ui::settings_window::social::requests {

namespace {

using cloud::api::CloudApiClient;

// `call` makes the request's coroutine from a copy of the client; its
// result comes back as an `M` with the stamp.
template <class M, class Call>
Task ask(const SocialPanel& panel, Stamp stamp, Call call) {
  assert(panel.handles.client && "a social panel's handles carry the account's client");
  using Result = typename decltype(call(std::declval<CloudApiClient>()))::value_type;
  return window_kit::awaited<Message>(
      0, [client = *panel.handles.client, call = std::move(call)] { return call(client); },
      [stamp](Result r) {
        return Message(M{std::move(r), stamp});
      });
}

template <class M>
Task ask_transfer(const SocialPanel& panel, Stamp stamp, boost::uuids::uuid id,
                  decltype(TransferRoutes::accept) TransferRoutes::*route) {
  if (!panel.transfer_routes || !(*panel.transfer_routes.*route)) return {};
  return ask<M>(panel, stamp, [routes = panel.transfer_routes, route, id](CloudApiClient c) {
    return (*routes.*route)(std::move(c), id);
  });
}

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
  if (!panel.transfer_routes || !panel.transfer_routes->list) return {};
  return ask<message::TransfersLoaded>(
      panel, stamp, [routes = panel.transfer_routes](CloudApiClient c) { return both_sides(routes, std::move(c)); });
}

Task lookup_to_send(const SocialPanel& panel, std::string nickname, Stamp stamp) {
  return ask<message::SendLookupFinished>(panel, stamp, [nickname](CloudApiClient c) { return c.lookup(nickname); });
}

Task lookup_to_block(const SocialPanel& panel, std::string nickname, Stamp stamp) {
  return ask<message::BlockLookupFinished>(panel, stamp, [nickname](CloudApiClient c) { return c.lookup(nickname); });
}

Task send_friend_request(const SocialPanel& panel, UserId user, Stamp stamp) {
  return ask<message::RequestSent>(panel, stamp, [user](CloudApiClient c) { return c.send_friend_request(user); });
}

Task accept_friend_request(const SocialPanel& panel, UserId user, Stamp stamp) {
  return ask<message::AcceptFinished>(panel, stamp, [user](CloudApiClient c) { return c.accept_friend_request(user); });
}

Task delete_friend_request(const SocialPanel& panel, UserId user, Stamp stamp) {
  return ask<message::DeleteRequestFinished>(panel, stamp,
                                             [user](CloudApiClient c) { return c.delete_friend_request(user); });
}

Task remove_friend(const SocialPanel& panel, UserId user, Stamp stamp) {
  return ask<message::UnfriendFinished>(panel, stamp, [user](CloudApiClient c) { return c.remove_friend(user); });
}

Task block_user(const SocialPanel& panel, UserId user, Stamp stamp) {
  return ask<message::BlockFinished>(panel, stamp, [user](CloudApiClient c) { return c.block_user(user); });
}

Task unblock_user(const SocialPanel& panel, UserId user, Stamp stamp) {
  return ask<message::UnblockFinished>(panel, stamp, [user](CloudApiClient c) { return c.unblock_user(user); });
}

Task accept_transfer(const SocialPanel& panel, boost::uuids::uuid id, Stamp stamp) {
  return ask_transfer<message::TransferActionFinished>(panel, stamp, id, &TransferRoutes::accept);
}

Task decline_transfer(const SocialPanel& panel, boost::uuids::uuid id, Stamp stamp) {
  return ask_transfer<message::TransferActionFinished>(panel, stamp, id, &TransferRoutes::decline);
}

Task cancel_transfer(const SocialPanel& panel, boost::uuids::uuid id, Stamp stamp) {
  return ask_transfer<message::TransferActionFinished>(panel, stamp, id, &TransferRoutes::cancel);
}

}  // namespace korvel::ui::settings_window::social::requests
