// "Edit a copy" of the open installed package: the copy is made in a task
// from the registry's resolution, and its outcome shown on the installed
// scene's line and in the toast before the copy opens.

#include <fmt/format.h>

#include "cloud/registry/package_api_client.h"
#include "core/package_plan/fork_package.h"
#include "ui/window_kit/awaited.h"
#include "ui/windows/automations_window/handlers.h"
#include "ui/windows/automations_window/own_package/own_registry_calls.h"
#include "ui/windows/automations_window/own_package/own_scene.h"
#include "script/package/package_names.h"

namespace korvel::ui::automations_window {

namespace {

using Task = window_kit::Task<Message>;
using cloud::registry::PackageApiClient;
using own_package::fork_from_registry;

// Dereferences the base URL, so a caller must first have seen that it is set; the fork handler
// returns early when it is not.
PackageApiClient registry_of(const W& w) { return PackageApiClient(*w.cloud.api_base_url, w.cloud.credentials); }

}  // namespace

// Checks everything the copy needs, fills a request from the window's state, marks the scene busy
// and hands the work to a task. The task's outcome comes back as a ForkFinished message, handled
// below.
Update handle(W& w, m::ForkInstalled&) {
  const auto* open = std::get_if<selection::InstalledPackage>(&w.selection);
  if (open == nullptr) {
    w.installed_status = "No package selected.";
    return Update::none();
  }
  auto dir = w.home->dir();
  auto spec = script::package::KorvelSpecifier::parse(open->specifier);
  // When several things are missing, the line names one: the folder error comes before the
  // specifier error, and "not signed in" is left for a missing base URL.
  if (!dir || !spec || !w.cloud.api_base_url) {
    w.installed_status = fmt::format("Couldn't edit a copy: {}",
                                     !dir ? dir.error().message() : !spec ? spec.error().message() : "not signed in");
    return Update::none();
  }
  package_plan::ForkRequest request;
  request.server_dir = *dir / w.server;
  request.installed_spec = open->specifier;
  // The name is chosen with the local packages in hand, and the copy's specifier is then built
  // from it, so the name must come first.
  request.name = package_plan::fork_name(open->specifier, w.local_packages);
  request.copy_spec = own_package::own_spec(w, request.name);
  // Read afresh: a missing entry leaves the copy disabled.
  std::optional<std::string> version;
  if (auto lock = package_plan::load_lock(request.server_dir)) {
    if (const auto* entry = lock->find(open->specifier)) {
      request.installed_entry = *entry;
      version = entry->last_resolved_version;
    }
  }
  // Stays set until ForkFinished clears it, on success and on failure alike.
  w.installed_busy = true;
  w.installed_status = fmt::format("Copying to a local package “{}”…", request.name);
  // Copied because the request is moved into the task below, while the reply still has to name the
  // copy.
  const std::string name = request.name;
  return window_kit::awaited<Message>(
      w.window,
      [registry = registry_of(w), request = std::move(request), owner = spec->owner, package = spec->package,
       version]() mutable { return fork_from_registry(registry, std::move(request), owner, package, version); },
      [name](Result<package_plan::ForkOutcome> r) -> Message {
        // A string in the message means failure; the pair means a copy was made, with true for any
        // outcome but Disabled.
        if (!r) return message::ForkFinished{r.error().message()};
        return message::ForkFinished{std::pair<std::string, bool>(name, *r != package_plan::ForkOutcome::Disabled)};
      });
}

// Ends what ForkInstalled began: it clears the busy flag before looking at the result, so the
// failure path can't leave the scene busy.
Update handle(W& w, m::ForkFinished& m) {
  w.installed_busy = false;
  if (const auto* error = std::get_if<std::string>(&m.result)) {
    w.installed_status = fmt::format("Couldn't edit a copy: {}", *error);
    return Update::none();
  }
  const auto& [name, active] = std::get<std::pair<std::string, bool>>(m.result);
  // The message tells active from disabled; whether the original was
  // uninstalled shows in the lock the reload reads.
  const bool replaced = active && w.installed.find(own_package::own_spec(w, name)) == nullptr;
  const auto texts = package_plan::fork_texts(
      !active ? package_plan::ForkOutcome::Disabled
              : replaced ? package_plan::ForkOutcome::InstalledRemoved : package_plan::ForkOutcome::Active,
      name);
  w.installed_status = texts.status;
  Update out = show_toast(w, texts.toast);
  // Both lists are asked for again ahead of opening the copy. The server is reloaded only for an
  // active copy.
  out.task.append(Task::deliver(message::LoadLocalPackages{}));
  out.task.append(Task::deliver(message::LoadInstalledPackages{}));
  out.task.append(Task::deliver(message::OpenOwnedPackage{name}));
  if (active) out.event = event::ReloadServer{w.server};
  return out;
}

}  // namespace korvel::ui::automations_window
