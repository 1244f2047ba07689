#pragma once

// Writing a granted install into the server's lock: the package the user
// chose and every planned required package, each with the permissions the
// user consented to. The whole change is built in memory and written once,
// so nothing is installed or enabled before its consent is on disk, and a
// failed write leaves the lock as it was.

#include <filesystem>

#include "base/error.h"
#include "core/package_plan/install_resolution.h"
#include "core/package_plan/lock.h"

namespace korvel::package_plan {

// The lock after the grant. The chosen package becomes a direct install
// (mode auto, keeping its place, trust and resolution); a planned package
// not in the lock is appended as a requirement; one already there keeps its
// requirement flag, trust and resolution, and its pin unless the plan moves
// it to another version, when the pin follows. No entry's enabled flag is
// lowered: `enable` only switches on.
SharedPackageLock plan_install_lock(SharedPackageLock lock, const InstallResolution& resolution, bool enable);

// Applies plan_install_lock to the file in one write and says whether the
// chosen package is enabled now. Error: "Failed to install: <cause>"; a
// resolution that may not be installed is refused the same way and nothing
// is written.
[[nodiscard]] Result<bool> grant_install(const std::filesystem::path& server_dir, const InstallResolution& resolution,
                                   bool enable);

}  // namespace korvel::package_plan
