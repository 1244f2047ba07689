/*
 * Chains registry and cloud requests into coroutines that own their clients and strings, so a
 * suspended call does not lean on its caller's variables. Where several requests are needed, they
 * run one at a time and the first failure ends the chain with its error. What a failure means
 * differs by caller: the sharing data and the delete pass the cloud error on, the published check
 * folds it into a three-way answer, and the fork turns it into display text. The publish tools
 * need no request and are put together at once.
 */
#include "ui/windows/automations_window/own_package/own_registry_calls.h"

#include <algorithm>

#include "core/ops/korvel_ops.h"
#include "script/modules/package_text.h"
#include "script/modules/typescript_transpiler.h"

namespace korvel::ui::automations_window::own_package {

using cloud::api::CloudError;

boost::asio::awaitable<CloudResult<records::OwnedShare>> sharing_data(PackageApiClient registry,
                                                                      cloud::api::CloudApiClient cloud,
                                                                      std::string name) {
  auto mine = co_await registry.list_my_packages();
  if (!mine) co_return std::unexpected(std::move(mine.error()));
  // The comparison is exact, and a missing name ends the exchange before grants, friends or
  // versions are asked for.
  const auto found = std::find_if(mine->begin(), mine->end(), [&](const auto& d) { return d.package.name == name; });
  if (found == mine->end()) co_return CloudError{CloudError::NotFoundOrNoAccess{}};
  records::OwnedShare share;
  share.package_id = found->package.id;
  share.is_public = found->package.is_public;
  auto grants = co_await registry.list_grants(share.package_id);
  if (!grants) co_return std::unexpected(std::move(grants.error()));
  // The window's record derives from the client's type, so every element is wrapped by moving it
  // into the base. The versions further down keep the client's type and move over as a whole list.
  for (auto& g : *grants) share.grants.push_back(records::PackageGrantView{std::move(g)});
  auto friends = co_await cloud.friends();
  if (!friends) co_return std::unexpected(std::move(friends.error()));
  for (auto& f : *friends) share.friends.push_back(records::FriendView{std::move(f)});
  auto versions = co_await registry.list_versions(share.package_id);
  if (!versions) co_return std::unexpected(std::move(versions.error()));
  share.versions = std::move(*versions);
  co_return share;
}

boost::asio::awaitable<CloudResult<std::vector<cloud::registry::VersionListItem>>> delete_then_list(
    PackageApiClient registry, boost::uuids::uuid id, std::string version) {
  // After a refused delete the list is not requested. An error from the list itself comes after a
  // successful delete, so a failed result does not prove that the version still exists.
  auto deleted = co_await registry.delete_version(id, std::move(version));
  if (!deleted) co_return std::unexpected(std::move(deleted.error()));
  co_return co_await registry.list_versions(id);
}

boost::asio::awaitable<std::optional<bool>> still_published(PackageApiClient registry, std::string owner,
                                                            std::string name) {
  auto resolved = co_await registry.resolve_package(std::move(owner), std::move(name), std::nullopt);
  if (resolved) co_return true;
  // Only this error counts as "no longer published". Others, such as a lost connection, give no
  // answer, so that an outage is not taken for a deletion.
  if (resolved.error().is<CloudError::NotFoundOrNoAccess>()) co_return false;
  co_return std::nullopt;
}

boost::asio::awaitable<Result<package_plan::ForkOutcome>> fork_from_registry(PackageApiClient registry,
                                                                             package_plan::ForkRequest request,
                                                                             std::string owner, std::string name,
                                                                             std::optional<std::string> version) {
  auto resolved = co_await registry.resolve_package(std::move(owner), std::move(name), std::move(version));
  if (!resolved) co_return make_error(resolved.error().display());
  // The resolved version has to be in the request before the fork starts. The client is moved away
  // only in that last call, because resolving still needed it.
  request.resolution = std::move(*resolved);
  co_return co_await package_plan::fork_installed_package(std::move(request), std::move(registry));
}

// The declaration texts and the handle parser a publish checks against.
package_plan::PublishTools publish_tools(const config::Home& home, std::optional<std::string> nickname) {
  package_plan::PublishTools tools;
  tools.libraries = {{std::string(ops::kKorvelCoreDeclarationsFile), std::string(ops::korvel_core_declarations())},
                     {std::string(ops::kKorvelMapperDeclarationsFile), std::string(ops::korvel_mapper_declarations())}};
  auto cache = home.dir();
  // Without a home directory the transpiler gets an empty path in place of its cache folder.
  auto parser = script::modules::shared_typescript_transpiler(cache ? *cache / "caches" / "typescript" : std::filesystem::path());
  // The parser handle is captured by value, since the tools are used after this function's locals
  // are gone.
  tools.extract_interop_handles = [parser](std::string_view url, std::string_view text) {
    return script::modules::extract_interop_handles(*parser, url, text);
  };
  tools.nickname = std::move(nickname);
  return tools;
}

}  // namespace korvel::ui::automations_window::own_package
