#pragma once

// A server's lock of installed packages, korvel.lock.json in its folder:
// {"packages": [entry, ...]} in file order. Writers of one lock file take
// turns across the process (two sessions of one server start together), and
// each write replaces the file whole through a temporary sibling, so a kill
// mid-write leaves the old file or the new one.

#include <filesystem>
#include <functional>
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

  // The first entry of that specifier, or nullptr.
  LockedPackage* find(std::string_view specifier);
  const LockedPackage* find(std::string_view specifier) const;
  // Replaces the first entry of the same specifier in place, else appends.
  void upsert(LockedPackage entry);
};

[[nodiscard]] Result<SharedPackageLock> parse_lock(std::string_view text);

// The lock in `server_dir`; an empty lock when the file does not exist.
// Errors: "Failed to read <path>" or "Failed to parse <path>" around the cause.
[[nodiscard]] Result<SharedPackageLock> load_lock(const std::filesystem::path& server_dir);

// Pretty-printed, two-space indentation, no final newline; absent optional
// members are left out.
[[nodiscard]] Result<std::string> serialize_lock(const SharedPackageLock& lock);

// Writes the lock, creating the server folder. Errors: "Failed to create
// server dir <path>", "Failed to serialize package lock", "Failed to write
// <path>", around the cause.
[[nodiscard]] Status save_lock(const std::filesystem::path& server_dir, const SharedPackageLock& lock);

// Reads the file afresh, lets `change` edit it and writes it back when
// `change` says so, with no other writer of this file in between.
[[nodiscard]] Status update_lock(const std::filesystem::path& server_dir,
                                 const std::function<bool(SharedPackageLock&)>& change);

// The operations the windows change a lock with. Each reads the file afresh
// and writes it back whole, taking its turn with the other writers of the
// file; a malformed file is never written over.

// Installs or re-installs a package the user chose: an existing entry keeps
// its place, resolution, trust and consent, takes the new mode and enabled
// flag and stops being a requirement; otherwise a fresh entry is appended.
// Writes the file even when nothing changed.
[[nodiscard]] Status install_package(const std::filesystem::path& server_dir, std::string_view specifier,
                                     UpdateMode mode, bool enabled);

// Removes every entry of the specifier. Nothing is written (nor created)
// when there is none.
[[nodiscard]] Status uninstall_package(const std::filesystem::path& server_dir, std::string_view specifier);

// Change the first entry of the specifier. Error "package <specifier> is
// not installed" when there is none; nothing is written then.
[[nodiscard]] Status set_enabled(const std::filesystem::path& server_dir, std::string_view specifier,
                                 bool enabled);
[[nodiscard]] Status set_trusted(const std::filesystem::path& server_dir, std::string_view specifier,
                                 bool trusted);
// Replaces the earlier consent whole.
[[nodiscard]] Status record_consent(const std::filesystem::path& server_dir, std::string_view specifier,
                                    const script::package::PackagePermissions& permissions);

// Brings the entries of the user's own packages ("korvel://local/<name>")
// in line with the packages folder and the sign-in: an entry whose folder is
// gone is removed; with a nickname, an entry whose folder exists moves to
// "korvel://<nickname>/<name>" at the end, or is dropped when that entry
// exists already. Returns the specifiers removed or moved, in file order;
// writes only when there is one.
[[nodiscard]] Result<std::vector<std::string>> reconcile_local_installs(
    const std::filesystem::path& server_dir, const std::optional<std::string>& nickname);

// The way back at a sign-out: the entries "korvel://<former>/<name>" whose
// local folder exists (the user's own packages while signed in) move to
// "korvel://local/<name>", or are dropped when that entry exists; the
// others stay. Returns the specifiers moved; writes only when there is one.
[[nodiscard]] Result<std::vector<std::string>> return_local_installs(const std::filesystem::path& server_dir,
                                                                     std::string_view former_nickname);

}  // namespace korvel::package_plan
