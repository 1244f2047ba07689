#pragma once

// The user's own packages as folders of <server>/packages: made from the
// scaffold, renamed and deleted together with what the server keeps under
// their specifier (lock entries, parameter values, secrets). A local
// package's specifier names the signed-in nickname, or "local" while signed
// out, so the same folder answers to two specifiers over time; renames and
// deletes deal with both.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/config/home.h"

namespace korvel::package_plan {

inline constexpr std::string_view kLocalOwner = "local";

// "korvel://<nickname or local>/<name>", the name unchanged.
std::string local_own_spec(std::string_view name, const std::optional<std::string>& nickname);

// The four files of a new package, byte for byte, in the order they are
// written.
struct ScaffoldFile {
  std::string_view name;
  std::string content;
};
std::vector<ScaffoldFile> package_scaffold(std::string_view name);
inline constexpr std::string_view kTsconfigText = "{ \"extends\": \"../../tsconfig.json\" }\n";

// Makes <server>/packages/<name> from the scaffold; `typed` is trimmed of
// Unicode white space first. Returns the name. Errors: the name check's own
// text, or "Failed to create package: <what>" around "a package named <n>
// already exists", "create <folder>", "write <file>" (files already written
// stay).
[[nodiscard]] Result<std::string> create_own_package(const std::filesystem::path& server_dir, std::string_view typed);

struct RenameOutcome {
  std::string name;         // the trimmed new name
  bool lock_changed = false;
};
// Moves the folder, then the lock entries of both specifier forms (keeping
// each one's update mode and enabled flag), then the parameter values and
// secrets stored under them. Errors: the name check's text; "Rename failed:
// <what>" around "no local package named <n>", "a package named <n> already
// exists", "rename <from> -> <to>". Nothing is moved when one is returned.
[[nodiscard]] Result<RenameOutcome> rename_own_package(const config::Home& home, std::string_view server,
                                                       std::string_view from, std::string_view typed,
                                                       const std::optional<std::string>& nickname);

struct DeleteOutcome {
  // Signed in, an account entry of the package was found: its specifier and
  // whether it was enabled (it is parked, disabled, until the registry says
  // whether the package lives on there).
  std::optional<std::string> account_spec;
  bool account_was_enabled = false;
};
// Removes the folder (a missing one is no error), the "local" lock entry and
// the parameter values and secrets of both specifier forms, and parks the
// account entry. Error "Delete failed: remove <folder>".
[[nodiscard]] Result<DeleteOutcome> delete_own_package(const config::Home& home, std::string_view server,
                                                       std::string_view name, const std::optional<std::string>& nickname);

// What became of a deleted package's parked account entry once the
// registry answered, as the stale-install check reports it.
enum class AccountCheck { Removed = 0, Restored = 1, Unchanged = 2 };
// `in_registry`: the registry still has the package (none: it could not
// tell, which changes nothing).
AccountCheck settle_deleted_account_entry(const std::filesystem::path& server_dir, std::string_view name,
                                          std::string_view account_spec, bool was_enabled,
                                          std::optional<bool> in_registry);

// After a sign-in or sign-out the local packages answer to another
// specifier: their lock entries (whole, in place; dropped where the new
// form has one already) and settings move from "korvel://<from>/<name>" to
// "korvel://<to>/<name>". Returns whether the lock changed.
bool move_own_specifiers(const config::Home& home, std::string_view server, const std::vector<std::string>& names,
                         std::string_view from_owner, std::string_view to_owner);

}  // namespace korvel::package_plan
