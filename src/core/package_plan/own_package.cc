/*
 * Creates, renames and deletes package folders below a server's packages directory and keeps the
 * lock entries and stored parameter values in step with them. In a rename or delete the folder
 * decides: once it is moved or removed, a failure in the bookkeeping is logged and the call still
 * succeeds. Deleting only disables an entry held under the account nickname;
 * settle_deleted_account_entry later restores or removes it from the registry's answer.
 * move_own_specifiers leaves the folders alone and changes only the owner part of the specifiers.
 */
#include "core/package_plan/own_package.h"

#include <fmt/format.h>

#include "base/fs.h"
#include "base/log.h"
#include "core/config/names.h"
#include "core/package_plan/local_packages.h"
#include "core/package_plan/lock.h"
#include "core/package_plan/package_dirs.h"
#include "core/package_plan/param_values.h"
#include "script/package/manifest.h"

namespace korvel::package_plan {
namespace {

namespace fs = std::filesystem;

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_core::models::local_packages");
  return l;
}

std::string spec_of(std::string_view owner, std::string_view name) {
  return fmt::format("korvel://{}/{}", owner, name);
}

// The specifiers the folder may be known by: "local" first, then the
// signed-in nickname.
std::vector<std::string> both_specs(std::string_view name, const std::optional<std::string>& nickname) {
  std::vector<std::string> specs{spec_of(kLocalOwner, name)};
  if (nickname && !nickname->empty() && *nickname != kLocalOwner) specs.push_back(spec_of(*nickname, name));
  return specs;
}

// Reads the parameters from the manifest on disk; a package that is missing or does not load gives
// none. The folder must exist under `name` at the time of the call, which is why a rename passes
// the new name and a delete calls this before removing anything.
std::vector<script::package::PackageParameter> declared_params(const fs::path& server_dir, std::string_view name) {
  auto package = load_local_package(server_dir, name);
  if (!package || !*package) return {};
  return std::move((*package)->manifest.params);
}

}  // namespace

std::string local_own_spec(std::string_view name, const std::optional<std::string>& nickname) {
  return spec_of(nickname && !nickname->empty() ? std::string_view(*nickname) : kLocalOwner, name);
}

std::vector<ScaffoldFile> package_scaffold(std::string_view name) {
  return {
      {script::package::kManifestFileName,
       "{\n  \"version\": \"0.1.0\",\n  \"description\": \"\",\n  \"entry\": \"index.ts\"\n}\n"},
      {"index.ts", "// korvel package entry\nexport {};\n"},
      {kReadmeFileName, fmt::format("# {}\n\nDescribe your package here.\n", name)},
      {"tsconfig.json", std::string(kTsconfigText)},
  };
}

Result<std::string> create_own_package(const fs::path& server_dir, std::string_view typed) {
  const std::string name(config::trim_unicode(typed));
  if (auto st = config::validate_package_name(name); !st) return std::unexpected(st.error());
  const auto failed = [](std::string what) {
    return make_error(fmt::format("Failed to create package: {}", what));
  };
  const fs::path folder = packages_dir(server_dir) / name;
  std::error_code ec;
  // symlink_status looks at the link itself, so even a dangling link of that name blocks the
  // creation.
  if (fs::exists(fs::symlink_status(folder, ec))) return failed(fmt::format("a package named {} already exists", name));
  fs::create_directories(folder, ec);
  if (ec) return failed(fmt::format("create {}", display_path(folder)));
  for (const ScaffoldFile& file : package_scaffold(name)) {
    const fs::path path = folder / std::string(file.name);
    if (auto st = write_file_atomic(path, file.content); !st) return failed(fmt::format("write {}", display_path(path)));
  }
  return name;
}

Result<RenameOutcome> rename_own_package(const config::Home& home, std::string_view server, std::string_view from,
                                         std::string_view typed, const std::optional<std::string>& nickname) {
  RenameOutcome out{std::string(config::trim_unicode(typed)), false};
  if (auto st = config::validate_package_name(out.name); !st) return std::unexpected(st.error());
  const auto failed = [](std::string what) { return make_error(fmt::format("Rename failed: {}", what)); };
  if (auto st = check_path_component(server); !st) return failed(st.error().message());
  auto home_dir = home.dir();
  if (!home_dir) return failed(home_dir.error().message());
  const fs::path server_dir = *home_dir / std::string(server);
  const fs::path packages = packages_dir(server_dir);
  const fs::path source = packages / std::string(from);
  const fs::path target = packages / out.name;
  std::error_code ec;
  // An empty name would make `source` the packages folder itself. A link to a folder is refused
  // too, because the type tested is the link's own.
  if (from.empty() || !fs::is_directory(fs::symlink_status(source, ec))) {
    return failed(fmt::format("no local package named {}", from));
  }
  // Tested before the rename because POSIX lets a rename replace an existing empty folder without
  // an error. Renaming a package to its present name also ends here.
  if (fs::exists(fs::symlink_status(target, ec))) {
    return failed(fmt::format("a package named {} already exists", out.name));
  }
  fs::rename(source, target, ec);
  if (ec) return failed(fmt::format("rename {} -> {}", display_path(source), display_path(target)));

  // The folder moved: what the server keeps under the old specifiers
  // follows, in one turn of the lock per owner.
  const auto params = declared_params(server_dir, out.name);
  const auto old_specs = both_specs(from, nickname);
  const auto new_specs = both_specs(out.name, nickname);
  for (std::size_t i = 0; i < old_specs.size(); ++i) {
    bool moved = false;
    auto st = update_lock(server_dir, [&](SharedPackageLock& lock) {
      LockedPackage* entry = lock.find(old_specs[i]);
      if (entry == nullptr) return false;
      // A fresh entry: trust and consent were given to the old package.
      LockedPackage renamed;
      renamed.specifier = new_specs[i];
      renamed.mode = entry->mode;
      renamed.enabled = entry->enabled;
      // Mode and enabled flag were copied out first, since erasing from lock.packages can leave
      // `entry` dangling.
      std::erase_if(lock.packages, [&](const LockedPackage& p) { return p.specifier == old_specs[i]; });
      lock.upsert(std::move(renamed));
      moved = true;
      return true;
    });
    if (!st) log()->warn("Failed to move the lock entry of {}: {}", old_specs[i], st.error().full());
    out.lock_changed = out.lock_changed || moved;
    // Runs whether or not a lock entry was found, so values stored for a package without one are
    // carried over as well.
    if (auto pst = move_package_params(home, server, old_specs[i], new_specs[i], params); !pst) {
      log()->warn("Failed to move the settings of {}: {}", old_specs[i], pst.error().full());
    }
  }
  return out;
}

Result<DeleteOutcome> delete_own_package(const config::Home& home, std::string_view server, std::string_view name,
                                         const std::optional<std::string>& nickname) {
  const auto failed = [](std::string what) { return make_error(fmt::format("Delete failed: {}", what)); };
  if (auto st = check_path_component(server); !st) return failed(st.error().message());
  // The name becomes part of a path that is removed recursively, so it is checked before that path
  // is built.
  if (auto st = check_path_component(name); !st) return failed(st.error().message());
  auto home_dir = home.dir();
  if (!home_dir) return failed(home_dir.error().message());
  const fs::path server_dir = *home_dir / std::string(server);
  const fs::path folder = packages_dir(server_dir) / std::string(name);
  // Read before the folder goes: the secrets to clear are the declared ones.
  const auto params = declared_params(server_dir, name);
  std::error_code ec;
  // A link is seen as itself here, and remove_all deletes a link without touching its target.
  if (fs::exists(fs::symlink_status(folder, ec))) {
    fs::remove_all(folder, ec);
    if (ec) return failed(fmt::format("remove {}", display_path(folder)));
  }
  const std::string local_spec = spec_of(kLocalOwner, name);
  // Only the "local" entry is dropped outright. The account may still have a published package of
  // this name, so its entry is handled separately below.
  if (auto st = uninstall_package(server_dir, local_spec); !st) {
    log()->warn("Failed to remove the deleted package's install entry: {}", st.error().full());
  }
  DeleteOutcome out;
  for (const std::string& spec : both_specs(name, nickname)) {
    if (auto st = forget_package_params(home, server, spec, params); !st) {
      log()->warn("Failed to remove the settings of {}: {}", spec, st.error().full());
    }
  }
  if (nickname && !nickname->empty() && *nickname != kLocalOwner) {
    const std::string account_spec = spec_of(*nickname, name);
    // A lock that cannot be loaded leaves account_spec empty, and the delete still succeeds.
    if (auto lock = load_lock(server_dir)) {
      if (const LockedPackage* entry = lock->find(account_spec)) {
        out.account_spec = account_spec;
        // The earlier state has to be remembered: once parked, the entry looks just like one that
        // was disabled before the delete. settle_deleted_account_entry takes this value as
        // was_enabled.
        out.account_was_enabled = entry->enabled;
        if (entry->enabled) {
          if (auto st = set_enabled(server_dir, account_spec, false); !st) {
            log()->warn("Failed to park the deleted package's account install: {}", st.error().full());
          }
        }
      }
    }
  }
  return out;
}

// Second half of a delete, run with the registry's answer. If the package still exists there, an
// entry that was enabled is enabled again and one that was disabled stays so; if it is gone, the
// entry is uninstalled. A lock update that fails is reported as Unchanged.
AccountCheck settle_deleted_account_entry(const fs::path& server_dir, std::string_view name,
                                          std::string_view account_spec, bool was_enabled,
                                          std::optional<bool> in_registry) {
  if (!in_registry) return AccountCheck::Unchanged;
  if (*in_registry) {
    if (!was_enabled) return AccountCheck::Unchanged;
    return set_enabled(server_dir, account_spec, true) ? AccountCheck::Restored : AccountCheck::Unchanged;
  }
  // A folder of that name made meanwhile claims the entry again.
  std::error_code ec;
  if (fs::exists(packages_dir(server_dir) / std::string(name), ec)) return AccountCheck::Unchanged;
  return uninstall_package(server_dir, account_spec) ? AccountCheck::Removed : AccountCheck::Unchanged;
}

bool move_own_specifiers(const config::Home& home, std::string_view server, const std::vector<std::string>& names,
                         std::string_view from_owner, std::string_view to_owner) {
  // Equal owners must stop here: with `from` and `to` the same, the loop below would find the
  // entry at its own target and erase it.
  if (from_owner == to_owner || names.empty() || !check_path_component(server)) return false;
  auto home_dir = home.dir();
  if (!home_dir) return false;
  const fs::path server_dir = *home_dir / std::string(server);
  bool changed = false;
  auto st = update_lock(server_dir, [&](SharedPackageLock& lock) {
    for (const std::string& name : names) {
      const std::string from = spec_of(from_owner, name);
      const std::string to = spec_of(to_owner, name);
      if (lock.find(from) == nullptr) continue;
      if (lock.find(to) != nullptr) {
        std::erase_if(lock.packages, [&](const LockedPackage& p) { return p.specifier == from; });
      } else {
        // Only the specifier changes, so the entry keeps its other fields, unlike in
        // rename_own_package, which starts a fresh one.
        lock.find(from)->specifier = to;
      }
      changed = true;
    }
    return changed;
  });
  if (!st) log()->warn("Failed to move the local packages' lock entries to {}: {}", to_owner, st.error().full());
  // Settings are moved for every name, including those without a lock entry, and even when the
  // lock update failed.
  for (const std::string& name : names) {
    if (auto pst = move_package_params(home, server, spec_of(from_owner, name), spec_of(to_owner, name),
                                       declared_params(server_dir, name));
        !pst) {
      log()->warn("Failed to move the settings of {}: {}", name, pst.error().full());
    }
  }
  // Changes made inside the callback count only if update_lock succeeded as a whole.
  return changed && st;
}

}  // namespace korvel::package_plan
