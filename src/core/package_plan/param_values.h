#pragma once

// The values the user gives package parameters, per server: plain values in
// <server>/korvel.params.json ({"korvel://owner/name": {"key": value}}),
// secrets in the credential store under "pkgparam:<server>:<package>:<key>".
// Where the store cannot be used a secret goes to <server>/.package-secrets.json,
// readable by the owner only, and the caller is told it is kept there
// unencrypted. Storing a secret in one place clears it from the other, so a
// read never meets two values. A fallback file that does not read is moved
// aside to ".package-secrets.json.malformed" by the next write, never
// written over. Writers of one file take turns across the
// process and replace it whole through a temporary sibling.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json_strict.h"
#include "core/config/home.h"
#include "script/package/parameter.h"

namespace korvel::package_plan {

inline constexpr std::string_view kParamsFileName = "korvel.params.json";
inline constexpr std::string_view kSecretsFallbackFileName = ".package-secrets.json";

// The whole file, an object of objects; an empty object when there is none.
// Errors: "Failed to read <path>", "Failed to parse <path>".
[[nodiscard]] Result<Json> load_param_values_in(const std::filesystem::path& server_dir);
// Errors: "Failed to create server dir <dir>", "Failed to write <path>".
[[nodiscard]] Status save_param_values_in(const std::filesystem::path& server_dir, const Json& values);

// Nothing when absent or unreadable.
std::optional<Json> get_param_value(const config::Home& home, std::string_view server, std::string_view specifier,
                                    std::string_view key);
[[nodiscard]] Status set_param_value(const config::Home& home, std::string_view server, std::string_view specifier,
                                     std::string_view key, Json value);
// A package left with no value leaves the file.
[[nodiscard]] Status clear_param_value(const config::Home& home, std::string_view server,
                                       std::string_view specifier, std::string_view key);

std::string secret_entry_name(std::string_view server, std::string_view specifier, std::string_view key);

// The store's value, else the fallback file's; nothing when neither holds one.
std::optional<std::string> load_secret_param(const config::Home& home, std::string_view server,
                                             std::string_view specifier, std::string_view key);

enum class SecretKept {
  InCredentialStore,
  // The store could not be used: the secret lies unencrypted (scrambled,
  // which is no protection) in the server's fallback file.
  InFallbackFile,
};
// What the user is told when a secret went to the fallback file.
std::string unencrypted_secret_notice(std::string_view key);

[[nodiscard]] Result<SecretKept> store_secret_param(const config::Home& home, std::string_view server,
                                                    std::string_view specifier, std::string_view key,
                                                    std::string_view secret);
// Clears both places. Error: "Failed to delete package secret from the OS
// keyring: <cause>" (the fallback entry is removed all the same).
[[nodiscard]] Status clear_secret_param(const config::Home& home, std::string_view server,
                                        std::string_view specifier, std::string_view key);

// The required parameters without a stored value, in declaration order. A
// secret counts only from the store or the fallback file.
std::vector<std::string> missing_required_params(const config::Home& home, std::string_view server,
                                                 std::string_view specifier,
                                                 const std::vector<script::package::PackageParameter>& params);

// An uninstalled package's values and the secrets of its declared
// parameters go with it.
[[nodiscard]] Status forget_package_params(const config::Home& home, std::string_view server,
                                           std::string_view specifier,
                                           const std::vector<script::package::PackageParameter>& params);

// A renamed package keeps its settings: the values stored under `from` go
// to `to` (replacing any there), and so do the secrets of its declared
// secret parameters, in the store and in the fallback file. Nothing is
// moved when `from` equals `to`.
[[nodiscard]] Status move_package_params(const config::Home& home, std::string_view server, std::string_view from,
                                         std::string_view to,
                                         const std::vector<script::package::PackageParameter>& params);

}  // namespace korvel::package_plan
