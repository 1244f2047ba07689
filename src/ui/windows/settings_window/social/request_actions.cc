// The panel's requests that change something: friend requests sent,
// accepted and deleted, friends removed, users blocked and unblocked, and
// transfers accepted, declined and cancelled.

#include "ui/windows/settings_window/social/request_task.h"
#include "ui/windows/settings_window/social/requests.h"
#include "ui/windows/settings_window/social/transfer_routes.h"

namespace korvel::ui::settings_window::social::requests {

namespace {

using cloud::api::CloudApiClient;
using detail::ask;

// Shared by the three transfer actions, with `route` naming the member of `TransferRoutes` to
// call; typing it after `accept` means the members must all have that same type. Without routes,
// or with that route unset, the task is empty: no request is made and no `M` comes back.
template <class M>
Task ask_transfer(const SocialPanel& panel, Stamp stamp, boost::uuids::uuid id,
                  decltype(TransferRoutes::accept) TransferRoutes::*route) {
  if (!panel.transfer_routes || !(*panel.transfer_routes.*route)) return {};
  // The call runs later, so it holds its own copy of `transfer_routes` and no reference to the
  // panel, which an account reset replaces.
  return ask<M>(panel, stamp, [routes = panel.transfer_routes, route, id](CloudApiClient c) {
    return (*routes.*route)(std::move(c), id);
  });
}

}  // namespace

// The template argument picks the message that reports the result, and `ask` deduces the result's
// type from the call. `user` is captured by value because the request outlives this function.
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

// Accept, decline and cancel all answer with `TransferActionFinished`, built from the result and
// the stamp alone. The transfer's id is not added to it, so the stamp is what ties an answer to
// its request.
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
