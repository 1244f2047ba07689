#pragma once

// "Edit a copy": an installed registry package becomes one of the user's
// own local packages. Its module bodies are downloaded again (each checked
// against its content hash), written into a new package folder with its
// manifest, tsconfig.json and README, and the copy takes the installed
// package's place in the lock only when that was enabled and the copy asks
// for nothing beyond what the user consented to for it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "base/error.h"
#include "cloud/registry/package_api_client.h"
#include "core/package_plan/lock.h"

namespace korvel::package_plan {

enum class ForkOutcome : std::uint8_t {
  InstalledRemoved = 0,  // the copy is installed enabled, the original uninstalled
  Active = 1,            // the copy has the original's specifier: that entry now runs the copy
  Disabled = 2,          // the copy is not enabled; the original stays as it was
};

struct ForkRequest {
  std::filesystem::path server_dir;
  std::string name;  // the copy's folder name (fork_name)
  std::string installed_spec;
  std::string copy_spec;  // local_own_spec of the name
  cloud::registry::ResolvedPackageWire resolution;
  // The installed package's lock entry as read when the fork started; none
  // (unreadable lock, no entry) leaves the copy disabled.
  std::optional<LockedPackage> installed_entry;
};

// The installed specifier's text after its last '/', or, when a local
// package already has that name (ASCII case ignored), "<base>-2", "-3", ...
std::string fork_name(std::string_view installed_spec, const std::vector<std::string>& local_names);

// Downloads, then writes. Errors are one line without causes: the
// download's cloud error, "parse manifest: <m>", "a package named <n>
// already exists", "create <folder>", "write <file>", a refused module
// path. A fork that fails after making its folder removes it again.
[[nodiscard]] boost::asio::awaitable<Result<ForkOutcome>> fork_installed_package(
    ForkRequest request, cloud::registry::PackageApiClient client);

// The writing half, given the module bodies in the resolution's order.
[[nodiscard]] Result<ForkOutcome> write_fork(const ForkRequest& request, const std::vector<std::string>& bodies);

// The status line and toast of a finished fork, filled with the name.
struct ForkTexts {
  std::string status;
  std::string toast;
};
ForkTexts fork_texts(ForkOutcome outcome, std::string_view name);

}  // namespace korvel::package_plan
