/*
 * Gathers registry answers for installed packages in coroutines. Both functions resolve the
 * package first, since the closure and later requests depend on that result, and pass a failed
 * resolution on as their own error.
 */
#include "ui/windows/automations_window/installed/installed_detail.h"

#include "cloud/registry/package_api_client.h"
#include "core/package_plan/install_closure.h"

namespace korvel::ui::automations_window::installed {

// Takes its arguments by value: the coroutine keeps them across each co_await, when a caller's
// references might be gone.
boost::asio::awaitable<cloud::api::CloudResult<records::InstalledDetail>> fetch_installed_detail(
    cloud::registry::PackageApiClient client, std::string owner, std::string name, std::optional<std::string> pinned) {
  auto registry = package_plan::install_registry(client);
  auto resolved = co_await client.resolve_package(owner, name, pinned);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  auto closure = co_await package_plan::closure_permission_union(registry, *resolved);
  auto listed = co_await client.list_versions(resolved->package_id);
  if (!listed) co_return std::unexpected(std::move(listed.error()));
  // Not checked here: without a record the answer is still returned, with `detail` left at its
  // default.
  auto record = co_await client.get_package(resolved->package_id);
  records::InstalledDetail out;
  // Yanked versions stay pickable; deleted ones are gone.
  for (const auto& v : *listed) {
    if (!v.deleted) out.versions.push_back(v.version);
  }
  out.permissions = std::move(closure.permissions);
  out.floor = std::move(closure.floor);
  out.cannot_run = std::move(closure.cannot_run);
  if (record) out.detail = std::move(*record);
  // Moved last, because the requests above still read `resolved`.
  out.resolution = std::move(*resolved);
  co_return out;
}

boost::asio::awaitable<cloud::api::CloudResult<records::GraphResolution>> fetch_graph_resolution(
    cloud::registry::PackageApiClient client, std::string owner, std::string name, std::optional<std::string> pinned) {
  auto resolved = co_await client.resolve_package(owner, name, pinned);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  auto closure = co_await package_plan::closure_permission_union(package_plan::install_registry(client), *resolved);
  // Keeps the permissions and `cannot_run` but drops the closure's version floor, which only the
  // detail above carries.
  co_return records::GraphResolution{std::move(*resolved), std::move(closure.permissions), std::move(closure.cannot_run)};
}

}  // namespace korvel::ui::automations_window::installed
