#pragma once

// Reading a server's lock of installed packages, korvel.lock.json in its
// folder: {"packages": [entry, ...]} in file order. Changing the lock belongs
// to the installed-packages operations.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "script/package/permissions.h"

namespace korvel::package_plan {

inline constexpr std::string_view kLockFileName = "korvel.lock.json";

struct UpdateAuto {
  friend bool operator==(const UpdateAuto&, const UpdateAuto&) = default;
};
struct UpdatePinned {
  std::string version;
  friend bool operator==(const UpdatePinned&, const UpdatePinned&) = default;
};
using UpdateMode = std::variant<UpdateAuto, UpdatePinned>;

struct LockedPackage {
  std::string specifier;  // "korvel://<owner>/<name>", compared byte for byte
  UpdateMode mode = UpdateAuto{};
  std::optional<std::string> last_resolved_version;
  std::optional<std::string> integrity;
  bool trusted = false;
  std::optional<script::package::PackagePermissions> consented_permissions;
  bool enabled = true;
  bool installed_as_requirement = false;

  friend bool operator==(const LockedPackage&, const LockedPackage&) = default;
};

struct SharedPackageLock {
  std::vector<LockedPackage> packages;
};

[[nodiscard]] Result<SharedPackageLock> parse_lock(std::string_view text);

// The lock in `server_dir`; an empty lock when the file does not exist.
// Errors: "Failed to read <path>" or "Failed to parse <path>" around the cause.
[[nodiscard]] Result<SharedPackageLock> load_lock(const std::filesystem::path& server_dir);

}  // namespace korvel::package_plan
