// The registry side of the open own package: its sharing data, publishing,
// visibility, versions and grants, the account check after a delete, and
// "Edit a copy" of an installed package. Each request runs in a task with a
// client of its own; its result comes back as one window message.

#include <QUrl>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <fmt/format.h>

#include "cloud/api/cloud_api_client.h"
#include "cloud/registry/package_api_client.h"
#include "core/ops/korvel_ops.h"
#include "core/package_plan/fork_package.h"
#include "core/package_plan/local_packages.h"
#include "core/package_plan/own_package.h"
#include "script/modules/package_text.h"
#include "script/package/package_names.h"
#include "script/modules/typescript_transpiler.h"
#include "ui/components/cloud_errors/cloud_errors.h"
#include "ui/window_kit/awaited.h"
#include "ui/windows/automations_window/handlers.h"
#include "ui/windows/automations_window/own_package/own_records.h"
#include "ui/windows/automations_window/own_package/own_scene.h"

namespace korvel::ui::automations_window {

namespace {

namespace fs = std::filesystem;
using Task = window_kit::Task<Message>;
using cloud::api::CloudError;
using cloud::api::CloudResult;
using cloud::registry::PackageApiClient;

PackageApiClient registry_of(const W& w) { return PackageApiClient(*w.cloud.api_base_url, w.cloud.credentials); }

template <class T, class R>
R shared_result(CloudResult<T> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return std::make_shared<const typename R::value_type::element_type>(std::move(*result));
}

R<std::vector<records::PackageGrantView>> grants_result(CloudResult<std::vector<cloud::registry::PackageGrantView>> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  std::vector<records::PackageGrantView> out;
  for (auto& g : *r) out.push_back(records::PackageGrantView{std::move(g)});
  return std::make_shared<const std::vector<records::PackageGrantView>>(std::move(out));
}

R<std::vector<cloud::registry::VersionListItem>> versions_result(CloudResult<std::vector<cloud::registry::VersionListItem>> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return std::make_shared<const std::vector<cloud::registry::VersionListItem>>(std::move(*r));
}

boost::asio::awaitable<CloudResult<records::OwnedShare>> sharing_data(PackageApiClient registry,
                                                                      cloud::api::CloudApiClient cloud,
                                                                      std::string name) {
  auto mine = co_await registry.list_my_packages();
  if (!mine) co_return std::unexpected(std::move(mine.error()));
  const auto found = std::find_if(mine->begin(), mine->end(), [&](const auto& d) { return d.package.name == name; });
  if (found == mine->end()) co_return CloudError{CloudError::NotFoundOrNoAccess{}};
  records::OwnedShare share;
  share.package_id = found->package.id;
  share.is_public = found->package.is_public;
  auto grants = co_await registry.list_grants(share.package_id);
  if (!grants) co_return std::unexpected(std::move(grants.error()));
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
  auto deleted = co_await registry.delete_version(id, std::move(version));
  if (!deleted) co_return std::unexpected(std::move(deleted.error()));
  co_return co_await registry.list_versions(id);
}

boost::asio::awaitable<std::optional<bool>> still_published(PackageApiClient registry, std::string owner,
                                                            std::string name) {
  auto resolved = co_await registry.resolve_package(std::move(owner), std::move(name), std::nullopt);
  if (resolved) co_return true;
  if (resolved.error().is<CloudError::NotFoundOrNoAccess>()) co_return false;
  co_return std::nullopt;
}

// The copy is made from the version the lock recorded, else the latest.
boost::asio::awaitable<Result<package_plan::ForkOutcome>> fork_from_registry(PackageApiClient registry,
                                                                             package_plan::ForkRequest request,
                                                                             std::string owner, std::string name,
                                                                             std::optional<std::string> version) {
  auto resolved = co_await registry.resolve_package(std::move(owner), std::move(name), std::move(version));
  if (!resolved) co_return make_error(resolved.error().display());
  request.resolution = std::move(*resolved);
  co_return co_await package_plan::fork_installed_package(std::move(request), std::move(registry));
}

// The declaration texts and the handle parser a publish checks against.
package_plan::PublishTools publish_tools(const W& w) {
  package_plan::PublishTools tools;
  tools.libraries = {{std::string(ops::kKorvelCoreDeclarationsFile), std::string(ops::korvel_core_declarations())},
                     {std::string(ops::kKorvelMapperDeclarationsFile), std::string(ops::korvel_mapper_declarations())}};
  auto cache = w.home->dir();
  auto parser = script::modules::shared_typescript_transpiler(cache ? *cache / "caches" / "typescript" : fs::path());
  tools.extract_interop_handles = [parser](std::string_view url, std::string_view text) {
    return script::modules::extract_interop_handles(*parser, url, text);
  };
  tools.nickname = signed_in_nickname(w);
  return tools;
}

}  // namespace

std::string own_spec(const W& w, std::string_view name) { return package_plan::local_own_spec(name, signed_in_nickname(w)); }

std::string folder_url(const fs::path& folder) {
  return QUrl::fromLocalFile(QString::fromStdString(folder.string())).toString(QUrl::FullyEncoded).toStdString();
}

void follow_own_specifiers(W& w) {
  const std::string owner = signed_in_nickname(w).value_or(std::string(package_plan::kLocalOwner));
  const auto previous = std::exchange(w.own.spec_owner, owner);
  if (!previous || *previous == owner) return;
  package_plan::move_own_specifiers(*w.home, w.server, w.local_packages, *previous, owner);
}

Task load_owned_share(const W& w) {
  if (!w.own.package || !w.cloud.api_base_url || !w.cloud.client) return Task::none();
  return window_kit::awaited<Message>(
      w.window,
      [registry = registry_of(w), cloud = *w.cloud.client, name = w.own.package->name] {
        return sharing_data(registry, cloud, name);
      },
      [](CloudResult<records::OwnedShare> r) -> Message {
        return message::OwnedShareLoaded{shared_result<records::OwnedShare, R<records::OwnedShare>>(std::move(r))};
      });
}

Task account_check(const W& w, std::string name, std::string nickname, std::string account_spec, bool was_enabled) {
  auto dir = w.home->dir();
  if (!dir || !w.cloud.api_base_url) return Task::none();
  return window_kit::awaited<Message>(
      w.window, [registry = registry_of(w), nickname, name] { return still_published(registry, nickname, name); },
      [server_dir = *dir / w.server, name, account_spec, was_enabled](std::optional<bool> in_registry) -> Message {
        const auto settled =
            package_plan::settle_deleted_account_entry(server_dir, name, account_spec, was_enabled, in_registry);
        // Removed: the entry was stale; restored: it runs again; else nothing.
        if (settled == package_plan::AccountCheck::Removed) return message::StaleAccountInstallsChecked{true};
        if (settled == package_plan::AccountCheck::Restored) return message::StaleAccountInstallsChecked{false};
        return message::StaleAccountInstallsChecked{std::nullopt};
      });
}

Update handle(W& w, m::OwnedShareLoaded& m) {
  w.owned_busy = false;
  if (!m.result) {
    if (!m.result.error().is<CloudError::NotFoundOrNoAccess>()) {
      w.owned_cloud_error = cloud_errors::display_error(m.result.error());
    }
    return Update::none();
  }
  const records::OwnedShare& share = **m.result;
  w.own.package_id = share.package_id;
  w.owned_public = share.is_public;
  w.own.friends.assign(share.friends.begin(), share.friends.end());
  w.own.grants.assign(share.grants.begin(), share.grants.end());
  w.own.versions = share.versions;
  return Update::none();
}

Update handle(W& w, m::PublishOwned&) {
  if (!w.own.package || !w.cloud.api_base_url) return Update::none();
  if (auto problem = package_plan::publish_version_problem(w.own.package->manifest.version, w.own.versions)) {
    w.owned_status = fmt::format("Publish failed: {}", *problem);
    return Update::none();
  }
  auto dir = w.home->dir();
  if (!dir) {
    w.owned_status = fmt::format("Publish failed: {}", dir.error().message());
    return Update::none();
  }
  w.publishing = true;
  w.owned_status = fmt::format("Generating declarations & publishing {}…", w.own.package->name);
  // The declaration compiler holds its thread for the whole emit: the
  // publish runs on the blocking pool with an event loop of its own.
  return Task::spawn([server_dir = *dir / w.server, name = w.own.package->name, registry = registry_of(w),
                      tools = publish_tools(w)]() -> std::optional<Message> {
    boost::asio::io_context io;
    std::optional<Result<package_plan::PublishSummary>> out;
    boost::asio::co_spawn(io, package_plan::publish_local_package(server_dir, name, registry, tools),
                          [&out](std::exception_ptr failed, Result<package_plan::PublishSummary> r) {
                            if (!failed) out = std::move(r);
                          });
    io.run();
    if (!out) return message::PublishFinished{std::string("the publish stopped unexpectedly")};
    if (!*out) return message::PublishFinished{out->error().message()};
    return message::PublishFinished{std::make_shared<const records::PublishSummary>(records::PublishSummary{std::move(**out)})};
  });
}

Update handle(W& w, m::SetVisibility& m) {
  if (!w.own.package_id || !w.cloud.api_base_url) return Update::none();
  w.owned_busy = true;
  return window_kit::awaited<Message>(
      w.window,
      [registry = registry_of(w), id = *w.own.package_id, is_public = m.is_public] {
        return registry.patch_package(id, std::nullopt, is_public);
      },
      [](CloudResult<cloud::registry::PackageView> r) -> Message {
        if (!r) return message::VisibilityUpdated{std::unexpected(std::move(r.error()))};
        return message::VisibilityUpdated{r->is_public};
      });
}

Update handle(W& w, m::VisibilityUpdated& m) {
  w.owned_busy = false;
  if (m.result) {
    w.owned_public = *m.result;
  } else {
    w.owned_cloud_error = cloud_errors::display_error(m.result.error());
  }
  return Update::none();
}

Update handle(W& w, m::YankVersion& m) {
  if (!w.own.package_id || !w.cloud.api_base_url) return Update::none();
  w.owned_busy = true;
  return window_kit::awaited<Message>(
      w.window,
      [registry = registry_of(w), id = *w.own.package_id, version = m.version, yanked = m.yanked] {
        return registry.set_version_yanked(id, version, yanked);
      },
      [](CloudResult<std::vector<cloud::registry::VersionListItem>> r) -> Message {
        return message::VersionsUpdated{versions_result(std::move(r))};
      });
}

Update handle(W& w, m::DeleteVersion& m) {
  if (!w.own.package_id || !w.cloud.api_base_url) return Update::none();
  w.owned_busy = true;
  return window_kit::awaited<Message>(
      w.window,
      [registry = registry_of(w), id = *w.own.package_id, version = m.version] {
        return delete_then_list(registry, id, version);
      },
      [](CloudResult<std::vector<cloud::registry::VersionListItem>> r) -> Message {
        return message::VersionsUpdated{versions_result(std::move(r))};
      });
}

Update handle(W& w, m::VersionsUpdated& m) {
  w.owned_busy = false;
  if (m.result) {
    w.own.versions = **m.result;
  } else {
    w.owned_cloud_error = cloud_errors::display_error(m.result.error());
  }
  return Update::none();
}

Update handle(W& w, m::ShareWithFriend& m) {
  if (!w.own.package_id || !w.cloud.api_base_url) return Update::none();
  w.owned_busy = true;
  return window_kit::awaited<Message>(
      w.window,
      [registry = registry_of(w), id = *w.own.package_id, friend_id = m.friend_id, stored = w.own.grants] {
        return registry.share_with_friend(id, friend_id, stored);
      },
      [](CloudResult<std::vector<cloud::registry::PackageGrantView>> r) -> Message {
        return message::GrantsUpdated{grants_result(std::move(r))};
      });
}

Update handle(W& w, m::GrantsUpdated& m) {
  w.owned_busy = false;
  if (m.result) {
    w.own.grants.assign((*m.result)->begin(), (*m.result)->end());
  } else {
    w.owned_cloud_error = cloud_errors::display_error(m.result.error());
  }
  return Update::none();
}

Update handle(W& w, m::ForkInstalled&) {
  const auto* open = std::get_if<selection::InstalledPackage>(&w.selection);
  if (open == nullptr) {
    w.installed_status = "No package selected.";
    return Update::none();
  }
  auto dir = w.home->dir();
  auto spec = script::package::KorvelSpecifier::parse(open->specifier);
  if (!dir || !spec || !w.cloud.api_base_url) {
    w.installed_status = fmt::format("Couldn't edit a copy: {}",
                                     !dir ? dir.error().message() : !spec ? spec.error().message() : "not signed in");
    return Update::none();
  }
  package_plan::ForkRequest request;
  request.server_dir = *dir / w.server;
  request.installed_spec = open->specifier;
  request.name = package_plan::fork_name(open->specifier, w.local_packages);
  request.copy_spec = own_spec(w, request.name);
  // Read afresh: a missing entry leaves the copy disabled.
  std::optional<std::string> version;
  if (auto lock = package_plan::load_lock(request.server_dir)) {
    if (const auto* entry = lock->find(open->specifier)) {
      request.installed_entry = *entry;
      version = entry->last_resolved_version;
    }
  }
  w.installed_busy = true;
  w.installed_status = fmt::format("Copying to a local package “{}”…", request.name);
  const std::string name = request.name;
  return window_kit::awaited<Message>(
      w.window,
      [registry = registry_of(w), request = std::move(request), owner = spec->owner, package = spec->package,
       version]() mutable { return fork_from_registry(registry, std::move(request), owner, package, version); },
      [name](Result<package_plan::ForkOutcome> r) -> Message {
        if (!r) return message::ForkFinished{r.error().message()};
        return message::ForkFinished{std::pair<std::string, bool>(name, *r != package_plan::ForkOutcome::Disabled)};
      });
}

Update handle(W& w, m::ForkFinished& m) {
  w.installed_busy = false;
  if (const auto* error = std::get_if<std::string>(&m.result)) {
    w.installed_status = fmt::format("Couldn't edit a copy: {}", *error);
    return Update::none();
  }
  const auto& [name, active] = std::get<std::pair<std::string, bool>>(m.result);
  // The message tells active from disabled; whether the original was
  // uninstalled shows in the lock the reload reads.
  const bool replaced = active && w.installed.find(own_spec(w, name)) == nullptr;
  const auto texts = package_plan::fork_texts(
      !active ? package_plan::ForkOutcome::Disabled
              : replaced ? package_plan::ForkOutcome::InstalledRemoved : package_plan::ForkOutcome::Active,
      name);
  w.installed_status = texts.status;
  Update out = show_toast(w, texts.toast);
  out.task.append(Task::deliver(message::LoadLocalPackages{}));
  out.task.append(Task::deliver(message::LoadInstalledPackages{}));
  out.task.append(Task::deliver(message::OpenOwnedPackage{name}));
  if (active) out.event = event::ReloadServer{w.server};
  return out;
}

}  // namespace korvel::ui::automations_window
