#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/config/home.h"
#include "core/config/unloadable.h"

namespace korvel::config {

// A profile's file profile.json; the member order is the key order. Any two
// texts are valid.
struct ProfileConfig {
  std::string caption;
  std::string send_on_connect;  // every "$PASSWORD" stands for the stored password

  friend bool operator==(const ProfileConfig&, const ProfileConfig&) = default;
};

// One character of a server: home / server / profiles / name.
struct Profile {
  std::string name;
  std::filesystem::path directory;
  ProfileConfig config;

  friend bool operator==(const Profile&, const Profile&) = default;
};

inline constexpr std::string_view kPasswordPlaceholder = "$PASSWORD";

[[nodiscard]] Result<ProfileConfig> parse_profile_config(std::string_view text);
std::string serialize_profile_config(const ProfileConfig& config);

// home / server / profiles / profile, after checking both names are plain
// path components. Nothing is created or checked on disk.
[[nodiscard]] Result<std::filesystem::path> profile_directory(const Home& home, std::string_view server,
                                                              std::string_view profile);

[[nodiscard]] Result<ProfileConfig> load_profile_config(const std::filesystem::path& path);
[[nodiscard]] Result<Profile> load_profile(const Home& home, std::string_view server, std::string_view profile);
// The loadable profiles of a server in directory order; none when it has no
// profiles directory. Bad entries are skipped with a warning on stderr; those
// whose profile.json does not load are also added to `unloadable`, when given.
[[nodiscard]] Result<std::vector<Profile>> list_profiles(const Home& home, std::string_view server,
                                                         std::vector<Unloadable>* unloadable = nullptr);

// The credential-store account of a profile's password.
std::string profile_password_account(std::string_view server, std::string_view profile);
// The .password fallback file of a profile.
[[nodiscard]] Result<std::filesystem::path> password_fallback_path(const Home& home, std::string_view server,
                                                                   std::string_view profile);

// The stored password: the credential store's entry, else the fallback file
// scrambled with `phrase` (the loaded settings' `fallback_scramble_phrase`).
// Never an error: every failure reads as no password, and a fallback file
// that is refused or does not decode is reported (log and stderr) and kept.
std::optional<std::string> get_profile_password(const Home& home, std::string_view server, std::string_view profile,
                                                std::string_view phrase);
bool has_profile_password(const Home& home, std::string_view server, std::string_view profile,
                          std::string_view phrase);
// The same, loading the settings for the phrase only when the fallback file
// is needed: for use sites that hold no settings of their own.
std::optional<std::string> get_profile_password(const Home& home, std::string_view server, std::string_view profile);
bool has_profile_password(const Home& home, std::string_view server, std::string_view profile);
// The fallback file alone, for a caller that shows the user why a stored
// password cannot be used: nothing when there is no file; an error when it is
// refused or does not decode with `phrase`.
[[nodiscard]] Result<std::optional<std::string>> read_profile_password_file(const Home& home, std::string_view server,
                                                                            std::string_view profile,
                                                                            std::string_view phrase);
// Where a stored password ended up.
enum class PasswordStorage {
  Keyring,       // the credential store
  FallbackFile,  // the profile's .password file: no credential store answered
};
// Stores in the credential store and removes a stale fallback file; only when
// the store refuses does the password go to the fallback file (0600). The
// password is never logged.
[[nodiscard]] Result<PasswordStorage> store_profile_password(const Home& home, std::string_view server,
                                                             std::string_view profile, std::string_view password,
                                                             std::string_view phrase);
[[nodiscard]] Result<PasswordStorage> store_profile_password(const Home& home, std::string_view server,
                                                             std::string_view profile, std::string_view password);
// Deletes the store entry and the fallback file. Reports only a failure of
// the store; a fallback file that cannot be deleted is logged.
[[nodiscard]] Status clear_profile_password(const Home& home, std::string_view server, std::string_view profile);

// A profile's on-connect text with its password filled in.
struct OnConnectText {
  std::string text;
  // The password to keep out of echo and log; absent when nothing was
  // substituted or the password is empty.
  std::optional<std::string> secret;
};
OnConnectText expand_send_on_connect(const Home& home, std::string_view server, std::string_view profile,
                                     std::string_view send_on_connect, std::string_view phrase);
OnConnectText expand_send_on_connect(const Home& home, std::string_view server, std::string_view profile,
                                     std::string_view send_on_connect);

}  // namespace korvel::config
