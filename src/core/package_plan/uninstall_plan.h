#pragma once

// What goes with an uninstall: the installs that require the package
// (directly or through other installs), and the installs that were made
// only as requirements and that nothing left requires afterwards. Worked
// out on a copy of the lock and the requires each entry's resolution names,
// so the window can show the plan before anything is removed.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/package_plan/install_closure.h"
#include "core/package_plan/lock.h"

namespace korvel::package_plan {

// Per lock specifier, the "korvel://owner/name" specifiers its resolution
// requires (ranges dropped); an entry without a row requires nothing.
using RequiresMap = std::map<std::string, std::vector<std::string>>;

struct UninstallPlan {
  std::vector<std::string> requirers;    // lock order, the package itself left out
  std::vector<std::string> also_remove;  // lock order
  friend bool operator==(const UninstallPlan&, const UninstallPlan&) = default;
};

[[nodiscard]] UninstallPlan plan_uninstall(const std::vector<LockedPackage>& lock, const RequiresMap& requires_of,
                                           std::string_view specifier);

struct LockRequires {
  RequiresMap requires_of;
  // Per specifier, the keys of its declared secret parameters: they live in
  // the credential store, where nothing lists them by package.
  std::map<std::string, std::vector<std::string>> secret_keys;
};

// Resolves each lock entry in turn (its pinned version, else the latest)
// and reads its manifest's requires and secret parameters. An entry that
// does not parse or resolve requires nothing; failures are not reported.
[[nodiscard]] boost::asio::awaitable<LockRequires> lock_requires(InstallRegistry registry,
                                                                 std::vector<LockedPackage> lock);

}  // namespace korvel::package_plan
