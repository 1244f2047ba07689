/*
 * Compares the signed-in nickname with the owner remembered in the application state and, when
 * they differ, moves lock entries server by server before the windows are told to reload. An
 * unchanged owner returns before any lock is touched. A failure at one server is logged and the
 * loop goes on to the next.
 */
#include "ui/app/package_owner.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/log.h"
#include "core/config/server.h"
#include "core/package_plan/lock.h"
#include "ui/app/automations_messages.h"

namespace korvel::ui::app {

namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_ui::packages");
  return l;
}

void log_moves(const Result<std::vector<std::string>>& moved, std::string_view server) {
  if (!moved) {
    log()->warn("Failed to reconcile local installs of {}: {}", server, moved.error().full());
  } else if (!moved->empty()) {
    log()->info("Reconciled local package installs: {}", fmt::join(*moved, ", "));
  }
}

}  // namespace

AppTask follow_package_owner(Korvel& state) {
  const auto snap = state.account.snapshot();
  std::optional<std::string> owner = snap && snap->signed_in ? snap->nickname : std::nullopt;
  // The remembered owner has two levels: empty means no call has looked yet, a held nullopt means
  // signed out. The first call therefore goes on even when nobody is signed in.
  if (state.package_owner && *state.package_owner == owner) return AppTask::none();
  // The first look finds the windows reading their locks as they open.
  const bool first = !state.package_owner;
  const std::optional<std::string> former = state.package_owner ? *state.package_owner : std::nullopt;
  state.package_owner = owner;
  auto servers = config::list_servers(state.home);
  if (!servers) {
    log()->warn("Failed to list servers for their package locks: {}", servers.error().full());
    return AppTask::none();
  }
  for (const auto& server : *servers) {
    // Going from nickname "red" to "blue" runs both steps, the return for "red" first; going from
    // signed out to "blue" runs only the second.
    if (former && former != owner) log_moves(package_plan::return_local_installs(server.directory, *former), server.name);
    log_moves(package_plan::reconcile_local_installs(server.directory, owner), server.name);
  }
  AppTask task;
  if (first) return task;
  for (const auto& [id, window] : state.automations_windows) {
    task.append(AppTask::deliver(automations_message(id, automations_window::message::LoadLocalPackages{})));
    task.append(AppTask::deliver(automations_message(id, automations_window::message::LoadInstalledPackages{})));
  }
  return task;
}

}  // namespace korvel::ui::app
