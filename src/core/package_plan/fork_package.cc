/*
 * Turns an installed package into a local one in three stages: download, files, lock.
 * fork_installed_package collects every module body in memory before write_fork touches the disk.
 * write_fork checks the request and makes the folder, then write_into fills it and changes the
 * lock last, so the copy isn't entered there before its files are written. The outcome tells which
 * lock changes were made, and fork_texts turns it into words for the user.
 */
#include "core/package_plan/fork_package.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/debug_quote.h"
#include "base/fs.h"
#include "base/json/pretty_writer.h"
#include "core/package_plan/local_packages.h"
#include "core/package_plan/own_package.h"
#include "core/package_plan/package_dirs.h"
#include "script/package/manifest.h"

namespace korvel::package_plan {
namespace {

namespace fs = std::filesystem;

// Names that differ in ASCII case alone count as the same, so "Tools" blocks "tools".
bool taken(const std::vector<std::string>& names, std::string_view candidate) {
  const std::string folded = ascii_lower(candidate);
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return ascii_lower(n) == folded; });
}

// Works on whole path components: "a/../b" is refused although it would stay inside, while "a..b"
// passes. The separate test for a leading '/' matters on Windows, where such a path has no drive
// and is_absolute() is false.
bool climbs_or_absolute(std::string_view subpath) {
  const fs::path rel(subpath);
  if (subpath.empty() || rel.is_absolute() || subpath.starts_with('/')) return true;
  return std::any_of(rel.begin(), rel.end(), [](const fs::path& part) { return part == ".."; });
}

// Whether the copy runs as the installed package may: enabled, and asking
// for nothing beyond the consent given for it. Anything else fails closed.
bool may_activate(const ForkRequest& r, const script::package::PackageManifest& manifest) {
  if (!r.installed_entry || !r.installed_entry->enabled) return false;
  const auto& consent = r.installed_entry->consented_permissions;
  // An entry without recorded consent is measured against a default PackagePermissions, not waved
  // through.
  return manifest.permissions.is_within(consent.value_or(script::package::PackagePermissions{}));
}

// Expects the folder to exist already, and leaves cleaning up after an error to write_fork.
Result<ForkOutcome> write_into(const ForkRequest& r, const fs::path& folder,
                               const script::package::PackageManifest& manifest,
                               const std::vector<std::string>& bodies) {
  json::PrettyWriter out;
  json::write_tree(out, script::package::manifest_to_json(manifest));
  auto text = std::move(out).finish();
  if (!text) return make_error("serialize forked manifest");
  if (auto st = write_file_atomic(folder / std::string(script::package::kManifestFileName), *text); !st) {
    return make_error(st.error().message());
  }
  BeneathWriter files(folder);
  // bodies[i] belongs to modules[i]; write_fork has checked that the counts match. A skipped
  // module still uses up its index, so later ones stay paired.
  for (std::size_t i = 0; i < r.resolution.modules.size(); ++i) {
    const std::string& subpath = r.resolution.modules[i].subpath;
    if (is_declaration_file(subpath)) continue;
    if (climbs_or_absolute(subpath)) {
      return make_error(fmt::format("refusing to write {}: the path leaves the package folder",
                                    text::debug_quote(subpath)));
    }
    // The manifest was written from the resolution's record: a module
    // named like it must not replace it with other text.
    if (subpath == script::package::kManifestFileName) continue;
    if (auto st = files.write(subpath, bodies[i]); !st) {
      return make_error(fmt::format("write {}", display_path(folder / subpath)));
    }
  }
  const fs::path tsconfig = folder / "tsconfig.json";
  if (auto st = write_file_atomic(tsconfig, kTsconfigText.substr(0, kTsconfigText.size() - 1)); !st) {
    return make_error(fmt::format("write {}", display_path(tsconfig)));
  }
  if (r.resolution.readme) {
    if (auto st = write_local_file(r.server_dir, r.name, kReadmeFileName, *r.resolution.readme); !st) {
      return make_error(st.error().message());
    }
  }

  if (!may_activate(r, manifest)) {
    // Enabled but asking for more than was consented: the copy waits,
    // disabled, for the user's own decision; the original keeps running.
    if (r.installed_entry && r.installed_entry->enabled) {
      if (auto st = install_package(r.server_dir, r.copy_spec, UpdateAuto{}, false); !st) {
        return make_error(st.error().message());
      }
    }
    // Without an installed entry, or with a disabled one, this is reached with the lock untouched.
    return ForkOutcome::Disabled;
  }
  // The copy goes in before the original comes out, so a failed install leaves the original's
  // entry in place.
  if (auto st = install_package(r.server_dir, r.copy_spec, UpdateAuto{}, true); !st) {
    return make_error(st.error().message());
  }
  // With equal specifiers the install above was made under the original's own specifier, and
  // uninstalling that would take the copy out again.
  if (r.copy_spec == r.installed_spec) return ForkOutcome::Active;
  if (auto st = uninstall_package(r.server_dir, r.installed_spec); !st) return make_error(st.error().message());
  return ForkOutcome::InstalledRemoved;
}

}  // namespace

// For "x/tools" with local "Tools" and "tools-2", the base "tools" is taken, "tools-2" too, and
// "tools-3" is returned. The list is finite, so the loop ends.
std::string fork_name(std::string_view installed_spec, const std::vector<std::string>& local_names) {
  const std::size_t slash = installed_spec.rfind('/');
  const std::string base(slash == std::string_view::npos ? installed_spec : installed_spec.substr(slash + 1));
  if (!taken(local_names, base)) return base;
  for (std::size_t n = 2;; ++n) {
    std::string candidate = fmt::format("{}-{}", base, n);
    if (!taken(local_names, candidate)) return candidate;
  }
}

Result<ForkOutcome> write_fork(const ForkRequest& r, const std::vector<std::string>& bodies) {
  // write_into indexes bodies by module position, so a shorter list would be read past its end.
  if (bodies.size() != r.resolution.modules.size()) return make_error("the module bodies do not match the resolution");
  auto manifest = script::package::PackageManifest::from_json(r.resolution.manifest);
  if (!manifest) return make_error(fmt::format("parse manifest: {}", manifest.error().message()));
  // The name becomes a folder name on the next line, so it is checked before being joined to a
  // path.
  if (auto st = check_package_name_component("package name", r.name); !st) return make_error(st.error().message());
  const fs::path folder = packages_dir(r.server_dir) / r.name;
  std::error_code ec;
  // symlink_status doesn't follow links, so a link with a missing target also counts as an
  // existing package. Returning here, before the cleanup below, keeps that remove_all away from a
  // folder this call didn't make.
  if (fs::exists(fs::symlink_status(folder, ec))) {
    return make_error(fmt::format("a package named {} already exists", r.name));
  }
  fs::create_directories(folder, ec);
  if (ec) return make_error(fmt::format("create {}", display_path(folder)));
  auto outcome = write_into(r, folder, *manifest, bodies);
  // Half a copy is no package: it would show as one and shadow a retry.
  if (!outcome) fs::remove_all(folder, ec);
  return outcome;
}

boost::asio::awaitable<Result<ForkOutcome>> fork_installed_package(ForkRequest request,
                                                                  cloud::registry::PackageApiClient client) {
  std::vector<std::string> bodies;
  // The bodies are fetched one after another, which gives them the order write_fork expects. A
  // failed download ends the fork with nothing written.
  for (const auto& module : request.resolution.modules) {
    auto bytes = co_await client.fetch_module_bytes(module.content_url, module.content_hash);
    if (!bytes) co_return make_error(bytes.error().display());
    bodies.push_back(std::move(*bytes));
  }
  co_return write_fork(request, bodies);
}

ForkTexts fork_texts(ForkOutcome outcome, std::string_view name) {
  switch (outcome) {
    case ForkOutcome::InstalledRemoved:
      return {fmt::format("Editing a copy named “{}” — it's now active and the original installed copy was removed.", name),
              fmt::format("Now editing {} (installed copy removed).", name)};
    case ForkOutcome::Active:
      return {fmt::format("Editing a copy named “{}” — your local copy is now active.", name),
              fmt::format("Now editing {}.", name)};
    // Leaves the switch for the text below it, which also gives the function a return value on
    // every path.
    case ForkOutcome::Disabled:
      break;
  }
  return {fmt::format("Editing a copy named “{}” — left disabled so you can read it; enable it to run.", name),
          fmt::format("Created local copy {} (disabled).", name)};
}

}  // namespace korvel::package_plan
