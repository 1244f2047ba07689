/*
 * Turns a finished resolution into lock entries. plan_install_lock computes the new lock in
 * memory, the chosen package first and then the required ones, while grant_install checks the
 * resolution, runs that plan inside update_lock and reports the chosen package's final enabled
 * state. The consent recorded for an entry is replaced by the resolution's permissions, not merged
 * with what was there.
 */
#include "core/package_plan/install_grant.h"

#include <fmt/format.h>

namespace korvel::package_plan {

SharedPackageLock plan_install_lock(SharedPackageLock lock, const InstallResolution& resolution, bool enable) {
  LockedPackage chosen;
  if (const auto* existing = lock.find(resolution.specifier)) chosen = *existing;
  // The lookup matters for a new package: without it, the default `enabled` of a fresh
  // LockedPackage would count as already switched on.
  const bool was_enabled = lock.find(resolution.specifier) != nullptr && chosen.enabled;
  chosen.specifier = resolution.specifier;
  chosen.mode = UpdateAuto{};
  chosen.enabled = enable || was_enabled;
  chosen.installed_as_requirement = false;
  chosen.consented_permissions = resolution.permissions;
  lock.upsert(std::move(chosen));

  for (const auto& root : resolution.required) {
    LockedPackage entry;
    if (const auto* existing = lock.find(root.specifier)) {
      entry = *existing;
      entry.enabled = entry.enabled || enable;
      // An entry pinned to 1.2.0 whose plan moves it to 2.0.0 ends up pinned to 2.0.0; an entry in
      // another mode keeps that mode.
      if (const auto* pin = std::get_if<UpdatePinned>(&entry.mode); pin && root.upgrade) {
        entry.mode = UpdatePinned{root.version};
      }
    } else {
      entry.specifier = root.specifier;
      entry.installed_as_requirement = true;
      entry.enabled = enable;
    }
    entry.consented_permissions = root.permissions;
    lock.upsert(std::move(entry));
  }
  return lock;
}

Result<bool> grant_install(const std::filesystem::path& server_dir, const InstallResolution& resolution, bool enable) {
  if (!resolution.installable()) {
    return make_error(fmt::format("Failed to install: {}", resolution.conflict.value_or(
                                                                resolution.refusal.value_or(resolution.unresolved.value_or(resolution.cannot_run.value_or(""))))));
  }
  bool enabled = enable;
  auto st = update_lock(server_dir, [&](SharedPackageLock& lock) {
    lock = plan_install_lock(std::move(lock), resolution, enable);
    // The plan has just upserted this specifier, so the lookup finds it.
    enabled = lock.find(resolution.specifier)->enabled;
    return true;
  });
  if (!st) return make_error(fmt::format("Failed to install: {}", st.error().message()), st.error());
  return enabled;
}

}  // namespace korvel::package_plan
