#pragma once

// The registry exchanges of the own package scene that take more than one
// request, as coroutines of plain values: the sharing data, a version's
// delete and the list after it, whether a deleted package is still
// published, and the copy of an installed package.

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "cloud/api/cloud_api_client.h"
#include "cloud/registry/package_api_client.h"
#include "core/config/home.h"
#include "core/package_plan/fork_package.h"
#include "core/package_plan/own_publish.h"
#include "ui/windows/automations_window/records.h"

namespace korvel::ui::automations_window::own_package {

using cloud::api::CloudResult;
using cloud::registry::PackageApiClient;

// The first of the user's registry packages named `name`, its grants, the
// friends and its versions, one after another; NotFoundOrNoAccess when the
// user has no package of that name.
boost::asio::awaitable<CloudResult<records::OwnedShare>> sharing_data(PackageApiClient registry,
                                                                      cloud::api::CloudApiClient cloud,
                                                                      std::string name);
boost::asio::awaitable<CloudResult<std::vector<cloud::registry::VersionListItem>>> delete_then_list(
    PackageApiClient registry, boost::uuids::uuid id, std::string version);
// True or false when the registry could tell, none otherwise.
boost::asio::awaitable<std::optional<bool>> still_published(PackageApiClient registry, std::string owner,
                                                            std::string name);
// The copy is made from the version the lock recorded, else the latest.
boost::asio::awaitable<Result<package_plan::ForkOutcome>> fork_from_registry(PackageApiClient registry,
                                                                             package_plan::ForkRequest request,
                                                                             std::string owner, std::string name,
                                                                             std::optional<std::string> version);

// The declaration texts and the handle parser a publish checks against.
package_plan::PublishTools publish_tools(const config::Home& home, std::optional<std::string> nickname);

}  // namespace korvel::ui::automations_window::own_package
