#pragma once

// How the panel's requests become tasks, for requests.cc and
// request_actions.cc only: each runs on a copy of the panel's client and its
// result comes back stamped.

#include <cassert>
#include <utility>

#include "cloud/api/cloud_api_client.h"
#include "ui/window_kit/awaited.h"
#include "ui/windows/settings_window/social/social_panel.h"

namespace korvel::ui::settings_window::social::requests::detail {

// `call` makes the request's coroutine from a copy of the client; its
// result comes back as an `M` with the stamp.
template <class M, class Call>
Task ask(const SocialPanel& panel, Stamp stamp, Call call) {
  assert(panel.handles.client && "a social panel's handles carry the account's client");
  using Result = typename decltype(call(std::declval<cloud::api::CloudApiClient>()))::value_type;
  return window_kit::awaited<Message>(
      0, [client = *panel.handles.client, call = std::move(call)] { return call(client); },
      [stamp](Result r) {
        return Message(M{std::move(r), stamp});
      });
}

}  // namespace korvel::ui::settings_window::social::requests::detail
