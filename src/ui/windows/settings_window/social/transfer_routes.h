#pragma once

// The requests behind the panel's transfer section, handed to the panel by
// whoever builds it over the service's transfer routes. Each runs on a copy
// of the panel's client; an acceptance's answer is reduced to success.

#include <functional>
#include <memory>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/uuid/uuid.hpp>

#include "cloud/api/cloud_api_client.h"
#include "ui/windows/settings_window/social/social_panel.h"

namespace korvel::ui::settings_window::social {

enum class TransferSide { Received, Offered };

struct TransferRoutes {
  using Client = cloud::api::CloudApiClient;
  // One side's transfers. The panel asks for the received ones first and
  // for the offered ones only when that succeeded.
  std::function<boost::asio::awaitable<CloudResult<std::vector<TransferRow>>>(Client, TransferSide)> list;
  std::function<boost::asio::awaitable<CloudStatus>(Client, boost::uuids::uuid)> accept;
  std::function<boost::asio::awaitable<CloudStatus>(Client, boost::uuids::uuid)> decline;
  std::function<boost::asio::awaitable<CloudStatus>(Client, boost::uuids::uuid)> cancel;
};

// The routes over the cloud service's transfer requests, each transfer
// listed as its row; acceptance asks for no new name and no folder.
[[nodiscard]] std::shared_ptr<const TransferRoutes> service_transfer_routes();

}  // namespace korvel::ui::settings_window::social
