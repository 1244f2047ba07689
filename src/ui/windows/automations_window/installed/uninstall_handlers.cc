// Uninstalling the open installed package with the installs that go with
// it (the plan is worked out first, and the confirmation waits for it),
// and the sweep of installs of the user's own published packages that the
// registry no longer knows. Every removal takes its turn with the lock's
// other writers; an uninstalled package's parameter values and secrets go
// with it.

#include "ui/windows/automations_window/packages/registry_client.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/package_plan/install_closure.h"
#include "core/package_plan/param_values.h"
#include "core/package_plan/uninstall_plan.h"
#include "ui/window_kit/awaited.h"
#include "ui/windows/automations_window/handlers.h"

namespace korvel::ui::automations_window {

namespace {

using Task = window_kit::Task<Message>;
namespace pp = package_plan;

// The size test comes first because std::equal reads as many characters from b as a has. The casts
// keep std::tolower within its allowed range for characters with a negative value.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The arguments are taken by value so that the coroutine owns them across its suspension. The
// secret keys are gathered now, for the package and its companions, because the confirm handler
// has no registry answer to read them from.
boost::asio::awaitable<Message> plan_of(cloud::registry::PackageApiClient client,
                                        std::vector<pp::LockedPackage> lock, std::string specifier) {
  auto found = co_await pp::lock_requires(pp::install_registry(client), lock);
  auto plan = pp::plan_uninstall(lock, found.requires_of, specifier);
  std::map<std::string, std::vector<std::string>> keys;
  for (const auto& spec : plan.requirers) keys[spec] = found.secret_keys[spec];
  for (const auto& spec : plan.also_remove) keys[spec] = found.secret_keys[spec];
  keys[specifier] = found.secret_keys[specifier];
  co_return m::UninstallPlanLoaded{std::move(plan.requirers), std::move(plan.also_remove), std::move(keys)};
}

// The values file entry and every secret of the package.
Status forget(const W& w, const std::string& spec, const std::vector<std::string>& secret_keys) {
  std::vector<script::package::PackageParameter> params;
  for (const auto& key : secret_keys) {
    script::package::PackageParameter p;
    p.key = key;
    p.secret = true;
    params.push_back(std::move(p));
  }
  return pp::forget_package_params(*w.home, w.server, spec, params);
}

// Joins the plan's keys with the open manifest's secret ones, without duplicates: a plan with
// "token" and a manifest with "token" and "pin" give "token", "pin". The manifest is used only for
// the open package, as it describes no other.
std::vector<std::string> secret_keys_of(const W& w, const std::string& spec) {
  std::vector<std::string> keys;
  if (const auto it = w.uninstall_secret_keys.find(spec); it != w.uninstall_secret_keys.end()) keys = it->second;
  // The open package's own manifest is at hand even when its plan missed it.
  if (w.open_resolution && w.open_installed && w.open_installed->specifier == spec) {
    for (const auto& p : pp::manifest_params(*w.open_resolution)) {
      if (p.secret && std::find(keys.begin(), keys.end(), p.key) == keys.end()) keys.push_back(p.key);
    }
  }
  return keys;
}

boost::asio::awaitable<Message> sweep(cloud::registry::PackageApiClient client, std::string nickname,
                                      std::vector<std::string> names, std::optional<std::filesystem::path> dir) {
  bool removed = false;
  for (const auto& name : names) {
    auto resolved = co_await client.resolve_package(nickname, name, std::nullopt);
    // Only a clear "not found or no access" answer counts as stale. A package that resolves, or a
    // lookup that fails in another way, such as a lost connection, leaves the install alone.
    if (resolved || !resolved.error().is<cloud::api::CloudError::NotFoundOrNoAccess>()) {
      continue;
    }
    std::error_code ec;
    // A folder of that name under the server's packages also keeps the install.
    if (dir && std::filesystem::exists(*dir / "packages" / name, ec)) continue;
    if (dir && pp::uninstall_package(*dir, fmt::format("korvel://{}/{}", nickname, name))) removed = true;
  }
  co_return m::StaleAccountInstallsChecked{removed ? std::optional<bool>(true) : std::nullopt};
}

}  // namespace

// Opens the prompt at once and clears the previous plan, so old companions can't be shown or
// removed while the new plan is being worked out.
Update handle(W& w, m::RequestUninstall&) {
  w.uninstall_prompt = true;
  w.uninstall_plan_ready = false;
  w.uninstall_dependents.clear();
  w.uninstall_removable.clear();
  w.uninstall_secret_keys.clear();
  if (!w.open_installed) {
    w.uninstall_plan_ready = true;
    return Update::none();
  }
  auto client = packages::registry_client(w);
  // Without a registry client an empty plan is delivered, so the prompt still becomes ready and
  // the package can be removed alone.
  if (!client) return Task::deliver(m::UninstallPlanLoaded{});
  return window_kit::awaited<Message>(
      w.window,
      [client = std::move(*client), lock = w.installed.packages, spec = w.open_installed->specifier] {
        return plan_of(client, lock, spec);
      },
      [](Message m) { return m; });
}

// Removes the open package first, then its companions, then the stored settings, and last resets
// the window to the dashboard. The guard drops a confirmation that comes without a prompt or
// before its plan.
Update handle(W& w, m::ConfirmUninstall&) {
  if (!w.open_installed || !w.uninstall_prompt || !w.uninstall_plan_ready) return Update::none();
  const std::string spec = w.open_installed->specifier;
  const std::string name = package_name_of(spec);
  // Read while the graph still describes the state before any removal.
  const bool stays_as_dependency = !w.graph.enabled_dependents(spec).empty();
  const auto dir = server_dir(w);
  if (Status st = dir ? pp::uninstall_package(*dir, spec) : Status(std::unexpected(w.home->dir().error())); !st) {
    // Nothing has been changed yet, so the prompt and its plan stay as they were and the user can
    // confirm again.
    w.installed_status = fmt::format("Uninstall failed: {}", st.error().message());
    return Update::none();
  }
  std::vector<std::string> gone_specs;
  if (!stays_as_dependency) gone_specs.push_back(spec);
  std::vector<std::string> removed;
  // Requirers come before the leftovers in the joined list, and both window lists are left empty.
  auto companions = std::exchange(w.uninstall_dependents, {});
  for (auto& s : std::exchange(w.uninstall_removable, {})) companions.push_back(std::move(s));
  for (const auto& other : companions) {
    // A companion that fails doesn't stop the others. It also stays out of gone_specs, so a
    // package that is still installed keeps its settings and secrets.
    if (Status st = pp::uninstall_package(*dir, other); !st) {
      w.installed_status = fmt::format("Removed {}, but failed to remove {}: {}", name, package_name_of(other), st.error().message());
      continue;
    }
    removed.push_back(package_name_of(other));
    gone_specs.push_back(other);
  }
  // A package that stays as a dependency keeps its settings.
  std::optional<std::string> forget_error;
  // Must run before the resets below, because secret_keys_of reads the plan's keys and the open
  // package. Only the first error is kept for the toast, but every package is still tried.
  for (const auto& gone : gone_specs) {
    if (Status st = forget(w, gone, secret_keys_of(w, gone)); !st && !forget_error) forget_error = st.error().message();
  }
  w.uninstall_prompt = w.uninstall_plan_ready = false;
  w.uninstall_secret_keys.clear();
  ++w.detail_generation;
  w.open_installed.reset();
  w.open_resolution.reset();
  w.open_detail.reset();
  w.selection = selection::Dashboard{};
  w.pane = pane::Dashboard{};
  std::string toast;
  if (stays_as_dependency) {
    toast = fmt::format("Removed the standalone install of {}; it stays installed as a dependency.", name);
  } else if (!removed.empty()) {
    toast = fmt::format("Uninstalled {} + {}.", name, fmt::join(removed, ", "));
  } else {
    toast = fmt::format("Uninstalled {}.", name);
  }
  if (forget_error) toast += fmt::format(" Its settings could not all be cleared: {}", *forget_error);
  Update out = show_toast(w, std::move(toast));
  // The lock on disk has changed, so the installed list is loaded again, and the server is told to
  // reload.
  out.task.append(Task::deliver(m::LoadInstalledPackages{}));
  out.event = event::ReloadServer{w.server};
  return out;
}

// Collects the user's own packages from the lock and checks them in the background. It does
// nothing without a nickname, without candidates or without a registry client.
window_kit::Task<Message> sweep_stale_account_installs(const W& w) {
  const auto nick = packages::nickname(w);
  if (!nick || nick->empty()) return Task::none();
  const std::string prefix = fmt::format("korvel://{}/", *nick);
  std::vector<std::string> names;
  for (const auto& entry : w.installed.packages) {
    if (!entry.specifier.starts_with(prefix)) continue;
    std::string name = entry.specifier.substr(prefix.size());
    // A name that still has a local package is never looked up, whatever its letter case.
    const bool local = std::any_of(w.local_packages.begin(), w.local_packages.end(),
                                   [&](const std::string& l) { return equal_ignoring_case(l, name); });
    if (!local) names.push_back(std::move(name));
  }
  if (names.empty()) return Task::none();
  auto client = packages::registry_client(w);
  if (!client) return Task::none();
  return window_kit::awaited<Message>(
      w.window,
      [client = std::move(*client), nick = *nick, names = std::move(names), dir = server_dir(w)] {
        return sweep(client, nick, names, dir);
      },
      [](Message m) { return m; });
}

Update handle(W& w, m::StaleAccountInstallsChecked& m) {
  // An empty value means that the sweep removed nothing, so there is nothing to load again.
  if (!m.stale) return Update::none();
  Update out = Task::deliver(m::LoadInstalledPackages{});
  if (!*m.stale) out.event = event::ReloadServer{w.server};
  return out;
}

Update handle(W& w, m::UninstallPlanLoaded& m) {
  // A plan that arrives after the prompt was cancelled is dropped, so it can't leave companions
  // behind in the state.
  if (!w.uninstall_prompt) return Update::none();
  w.uninstall_dependents = std::move(m.dependents);
  w.uninstall_removable = std::move(m.removable);
  w.uninstall_secret_keys = std::move(m.secret_keys);
  w.uninstall_plan_ready = true;
  return Update::none();
}

// Only the leftovers are dropped; requirers still go. The secret keys of the kept packages may
// remain in the map, as the confirm step looks up keys only for packages it removed.
Update handle(W& w, m::KeepDependencies&) {
  w.uninstall_removable.clear();
  return Update::none();
}

// Clears the whole plan along with the prompt, so a later request starts with nothing carried
// over.
Update handle(W& w, m::CancelUninstall&) {
  w.uninstall_prompt = w.uninstall_plan_ready = false;
  w.uninstall_removable.clear();
  w.uninstall_dependents.clear();
  w.uninstall_secret_keys.clear();
  return Update::none();
}

}  // namespace korvel::ui::automations_window
