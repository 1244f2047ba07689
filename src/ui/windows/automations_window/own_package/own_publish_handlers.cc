// Publishing the open own package, the account check after a delete, and
// the specifier of a local package as the sign-in makes it.

#include <QUrl>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <fmt/format.h>

#include "cloud/registry/package_api_client.h"
#include "ui/components/cloud_errors/cloud_errors.h"
#include "ui/window_kit/awaited.h"
#include "ui/windows/automations_window/handlers.h"
#include "ui/windows/automations_window/records.h"
#include "ui/windows/automations_window/own_package/own_registry_calls.h"
#include "ui/windows/automations_window/own_package/own_scene.h"
#include "core/package_plan/own_package.h"

namespace korvel::ui::automations_window {

namespace {

namespace fs = std::filesystem;
using Task = window_kit::Task<Message>;
using cloud::api::CloudResult;
using cloud::registry::PackageApiClient;
using own_package::still_published;

PackageApiClient registry_of(const W& w) { return PackageApiClient(*w.cloud.api_base_url, w.cloud.credentials); }

}  // namespace

std::string own_package::own_spec(const W& w, std::string_view name) { return package_plan::local_own_spec(name, own_package::signed_in_nickname(w)); }

std::string own_package::folder_url(const fs::path& folder) {
  return QUrl::fromLocalFile(QString::fromStdString(folder.string())).toString(QUrl::FullyEncoded).toStdString();
}

void own_package::follow_own_specifiers(W& w) {
  const std::string owner = own_package::signed_in_nickname(w).value_or(std::string(package_plan::kLocalOwner));
  const auto previous = std::exchange(w.own.spec_owner, owner);
  if (!previous || *previous == owner) return;
  package_plan::move_own_specifiers(*w.home, w.server, w.local_packages, *previous, owner);
}

Task own_package::account_check(const W& w, std::string name, std::string nickname, std::string account_spec, bool was_enabled) {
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

Update handle(W& w, m::PublishOwned&) {
  if (!w.own.package || !w.cloud.api_base_url) return Update::none();
  // What is published is the saved manifest, not the draft on screen.
  if (w.manifest_dirty) {
    w.owned_status = std::string(own_package::kSaveManifestFirst);
    return Update::none();
  }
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
  w.own.publish_failure.reset();
  w.owned_status = fmt::format("Generating declarations & publishing {}…", w.own.package->name);
  // The declaration compiler holds its thread for the whole emit: the
  // publish runs on the blocking pool with an event loop of its own.
  return Task::spawn([server_dir = *dir / w.server, name = w.own.package->name, registry = registry_of(w),
                      tools = own_package::publish_tools(*w.home, own_package::signed_in_nickname(w))]() -> std::optional<Message> {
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

Update handle(W& w, m::PublishFinished& m) {
  w.publishing = false;
  if (const auto* error = std::get_if<std::string>(&m.result)) {
    w.owned_status = "Publish failed: " + *error;
    w.own.publish_failure = w.owned_status;
    // The refusal may come from a version list older than the registry's
    // (a version taken from elsewhere): the scene's list comes afresh.
    if (!own_package::signed_in_nickname(w)) return Update::none();
    w.owned_busy = true;
    return own_package::load_owned_share(w);
  }
  const auto& summary = std::get<records::Shared<records::PublishSummary>>(m.result);
  w.owned_status = package_plan::publish_status_text(*summary);
  Update out = show_toast(w, "Published v" + summary->version);
  // The new version and, for a first publish, the package itself exist in
  // the registry now: the scene's versions and sharing come afresh.
  if (own_package::signed_in_nickname(w)) {
    w.owned_busy = true;
    out.task.append(own_package::load_owned_share(w));
  }
  return out;
}

}  // namespace korvel::ui::automations_window
