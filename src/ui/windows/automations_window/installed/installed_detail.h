#pragma once

// The registry's whole answer for an opened installed package: its
// resolution (pinned version or latest), the permission union and version
// floor of its dependency closure, its published versions and its record.

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "cloud/api/cloud_error.h"
#include "ui/windows/automations_window/records.h"

namespace korvel::cloud::registry {
class PackageApiClient;
}

namespace korvel::ui::automations_window::installed {

// A failed resolution or version list fails the whole; a missing record
// only leaves it out.
[[nodiscard]] boost::asio::awaitable<cloud::api::CloudResult<records::InstalledDetail>> fetch_installed_detail(
    cloud::registry::PackageApiClient client, std::string owner, std::string name, std::optional<std::string> pinned);

// The resolution of one lock entry (pinned version or latest) with the
// permission union of its closure, for the package graph.
[[nodiscard]] boost::asio::awaitable<cloud::api::CloudResult<records::GraphResolution>> fetch_graph_resolution(
    cloud::registry::PackageApiClient client, std::string owner, std::string name, std::optional<std::string> pinned);

}  // namespace korvel::ui::automations_window::installed
