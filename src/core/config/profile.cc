#include "core/config/profile.h"

#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/json/json_strict.h"
#include "base/log.h"
#include "base/secret_memory.h"
#include "core/config/credential_store.h"
#include "core/config/dir_entries.h"
#include "core/config/fallback_secret.h"
#include "core/config/home.h"
#include "core/config/json_record.h"
#include "core/config/config_text.h"
#include "core/config/names.h"

namespace korvel::config {

namespace fs = std::filesystem;
using json_record::Field;

namespace {

constexpr std::string_view kProfileFile = "profile.json";
constexpr std::string_view kPasswordFile = ".password";
constexpr std::size_t kConfigMaxDepth = 16;

void warn_line(const std::string& text) { std::fputs((text + "\n").c_str(), stderr); }

std::shared_ptr<spdlog::logger> profile_log() { return logger("korvel_core::models::profile"); }

}  // namespace

Result<ProfileConfig> parse_profile_config(std::string_view text) {
  static const std::array<Field<ProfileConfig>, 2> kFields = {KORVEL_JSON_FIELD(ProfileConfig, caption, true),
                                                              KORVEL_JSON_FIELD(ProfileConfig, send_on_connect, true)};
  return json_record::parse_record(text, kConfigMaxDepth, "ProfileConfig", kFields);
}

std::string serialize_profile_config(const ProfileConfig& c) {
  Json out = Json::object();
  out["caption"] = c.caption;
  out["send_on_connect"] = c.send_on_connect;
  return dump_json(out, 2);
}

Result<fs::path> profile_directory(const Home& home, std::string_view server, std::string_view profile) {
  if (auto st = check_path_component(server); !st) {
    return make_error(fmt::format("Invalid server name '{}'", server), st.error());
  }
  if (auto st = check_path_component(profile); !st) {
    return make_error(fmt::format("Invalid profile name '{}'", profile), st.error());
  }
  auto root = home.dir();
  if (!root) return std::unexpected(root.error());
  return *root / fs::path(std::string(server)) / "profiles" / fs::path(std::string(profile));
}

Result<ProfileConfig> load_profile_config(const fs::path& path) {
  auto text = read_config_text(path);
  if (!text) {
    return make_error(fmt::format("Failed to read profile config file: {}", display_path(path)), text.error());
  }
  auto parsed = parse_profile_config(*text);
  if (!parsed) {
    return make_error(fmt::format("Failed to parse profile config file: {}", display_path(path)), parsed.error());
  }
  return std::move(*parsed);
}

Result<Profile> load_profile(const Home& home, std::string_view server, std::string_view profile) {
  auto dir = profile_directory(home, server, profile);
  if (!dir) return std::unexpected(dir.error());
  std::error_code ec;
  const auto st = fs::status(*dir, ec);
  if (ec || st.type() == fs::file_type::not_found) {
    return std::unexpected(Error(fmt::format("Profile '{}' not found in server '{}'", profile, server))
                               .context(fmt::format("Looked in directory: {}", display_path(*dir))));
  }
  if (st.type() != fs::file_type::directory) {
    return make_error(fmt::format("Path for profile '{}' in server '{}' exists but is not a directory: {:?}", profile,
                                  server, display_path(*dir)));
  }
  auto config = load_profile_config(*dir / kProfileFile);
  if (!config) {
    return make_error(fmt::format("Failed to load config for profile '{}' in server '{}'", profile, server),
                      config.error());
  }
  return Profile{std::string(profile), *dir, std::move(*config)};
}

Result<std::vector<Profile>> list_profiles(const Home& home, std::string_view server,
                                           std::vector<Unloadable>* unloadable) {
  if (auto st = check_path_component(server); !st) {
    return make_error(fmt::format("Invalid server name '{}'", server), st.error());
  }
  auto root = home.dir();
  if (!root) return std::unexpected(root.error());
  const fs::path dir = *root / fs::path(std::string(server)) / "profiles";
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return std::vector<Profile>{};
    return make_error(
        fmt::format("Failed to read profiles directory for server '{}' at {}", server, display_path(dir)),
        error_from_code(ec));
  }
  std::vector<Profile> profiles;
  for_each_dir_entry(
      std::move(it), dir,
      [&](const fs::directory_entry& entry) {
        const fs::path path = entry.path();
        std::error_code type_ec;
        if (!fs::is_directory(path, type_ec)) return;
        const std::string name = path.filename().string();
        if (!is_valid_utf8(name)) {
          warn_line(fmt::format("Warning: Skipping profile directory with non-UTF8 name in server '{}': {}", server,
                                display_path(path)));
          return;
        }
        auto config = load_profile_config(path / kProfileFile);
        if (!config) {
          warn_line(fmt::format("Warning: Skipping profile '{}' in server '{}'. Failed to load config: {}", name,
                                server, config.error().message()));
          if (unloadable) unloadable->push_back({name, config.error().message()});
          return;
        }
        profiles.push_back(Profile{name, path, std::move(*config)});
      },
      [&](const std::error_code& entry_ec) {
        warn_line(fmt::format("Warning: Failed to read profile directory entry in server '{}': {}", server,
                              error_from_code(entry_ec).message()));
      });
  return profiles;
}

std::string profile_password_account(std::string_view server, std::string_view profile) {
  return fmt::format("profile-password:{}/{}", server, profile);
}

Result<fs::path> password_fallback_path(const Home& home, std::string_view server, std::string_view profile) {
  auto dir = profile_directory(home, server, profile);
  if (!dir) return std::unexpected(dir.error());
  return *dir / kPasswordFile;
}

Result<std::optional<std::string>> read_profile_password_file(const Home& home, std::string_view server,
                                                              std::string_view profile, std::string_view phrase) {
  auto path = password_fallback_path(home, server, profile);
  if (!path) return std::optional<std::string>{};
  return read_fallback_secret(*path, phrase);
}

namespace {

// The store's entry, else the fallback file; `phrase` gives the phrase only
// when there is a file, so the store's answer costs no settings load.
template <class PhraseFn>
std::optional<std::string> read_profile_password(const Home& home, std::string_view server, std::string_view profile,
                                                 PhraseFn&& phrase) {
  hold_secrets();
  auto stored = credential_store()->read(profile_password_account(server, profile));
  if (stored) return std::move(*stored);
  if (stored.error().kind != CredentialFailure::NoEntry) {
    profile_log()->warn("Failed to read profile password from the OS keyring: {}", stored.error().message);
  }
  auto path = password_fallback_path(home, server, profile);
  std::error_code ec;
  if (!path || !fs::exists(fs::symlink_status(*path, ec))) return std::nullopt;
  auto secret = read_fallback_secret(*path, phrase());
  if (!secret) {
    // The user is told; the file stays for the phrase it was written with.
    profile_log()->warn("No password for '{}/{}': {}", server, profile, secret.error().full());
    warn_line(fmt::format("Warning: No password for '{}/{}': {}", server, profile, secret.error().full()));
    return std::nullopt;
  }
  return std::move(*secret);
}

template <class PhraseFn>
Result<PasswordStorage> write_profile_password(const Home& home, std::string_view server, std::string_view profile,
                                               std::string_view password, PhraseFn&& phrase) {
  hold_secrets();
  auto path = password_fallback_path(home, server, profile);
  if (!path) return std::unexpected(path.error());
  auto stored = credential_store()->write(profile_password_account(server, profile), password);
  if (stored) {
    // A copy left from a time without a keyring must not stay on disk.
    std::error_code ec;
    fs::remove(*path, ec);
    if (ec) {
      profile_log()->warn("Failed to delete password fallback file {}: {}", display_path(*path),
                          error_from_code(ec).message());
    }
    return PasswordStorage::Keyring;
  }
  profile_log()->warn("OS keyring unavailable for profile password, falling back to obfuscated file: {}",
                      stored.error().message);
  if (auto written = write_fallback_secret(*path, password, phrase()); !written) {
    return make_error(fmt::format("Failed to write password fallback file {}", display_path(*path)),
                      written.error());
  }
  return PasswordStorage::FallbackFile;
}

}  // namespace

std::optional<std::string> get_profile_password(const Home& home, std::string_view server, std::string_view profile,
                                                std::string_view phrase) {
  return read_profile_password(home, server, profile, [&] { return std::string(phrase); });
}

std::optional<std::string> get_profile_password(const Home& home, std::string_view server, std::string_view profile) {
  return read_profile_password(home, server, profile, [&] { return fallback_scramble_phrase(home); });
}

bool has_profile_password(const Home& home, std::string_view server, std::string_view profile,
                          std::string_view phrase) {
  auto password = get_profile_password(home, server, profile, phrase);
  if (password) wipe(*password);
  return password.has_value();
}

bool has_profile_password(const Home& home, std::string_view server, std::string_view profile) {
  auto password = get_profile_password(home, server, profile);
  if (password) wipe(*password);
  return password.has_value();
}

Result<PasswordStorage> store_profile_password(const Home& home, std::string_view server, std::string_view profile,
                                               std::string_view password, std::string_view phrase) {
  return write_profile_password(home, server, profile, password, [&] { return std::string(phrase); });
}

Result<PasswordStorage> store_profile_password(const Home& home, std::string_view server, std::string_view profile,
                                               std::string_view password) {
  return write_profile_password(home, server, profile, password, [&] { return fallback_scramble_phrase(home); });
}

Status clear_profile_password(const Home& home, std::string_view server, std::string_view profile) {
  std::optional<Error> store_error;
  auto removed = credential_store()->remove(profile_password_account(server, profile));
  if (!removed && removed.error().kind != CredentialFailure::NoEntry) {
    store_error = Error(fmt::format("Failed to delete profile password from the OS keyring: {}", removed.error().message));
  }
  if (auto path = password_fallback_path(home, server, profile)) {
    std::error_code ec;
    fs::remove(*path, ec);
    if (ec) {
      profile_log()->warn("Failed to delete password fallback file {}: {}", display_path(*path),
                          error_from_code(ec).message());
    }
  }
  if (store_error) return std::unexpected(*store_error);
  return {};
}

namespace {

template <class PasswordFn>
OnConnectText expand_with(std::string_view server, std::string_view profile, std::string_view send_on_connect,
                          PasswordFn&& get_password) {
  if (send_on_connect.find(kPasswordPlaceholder) == std::string_view::npos) {
    return {std::string(send_on_connect), std::nullopt};
  }
  std::string password;
  if (auto stored = get_password()) {
    password = std::move(*stored);
  } else {
    profile_log()->warn("Auto-login for '{}/{}' uses {} but no password is stored; sending an empty value", server,
                        profile, kPasswordPlaceholder);
  }
  std::string text;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = send_on_connect.find(kPasswordPlaceholder, pos);
    text.append(send_on_connect.substr(pos, hit - pos));
    if (hit == std::string_view::npos) break;
    text.append(password);
    pos = hit + kPasswordPlaceholder.size();
  }
  OnConnectText out{std::move(text), std::nullopt};
  if (!password.empty()) out.secret = std::move(password);
  return out;
}

}  // namespace

OnConnectText expand_send_on_connect(const Home& home, std::string_view server, std::string_view profile,
                                     std::string_view send_on_connect, std::string_view phrase) {
  return expand_with(server, profile, send_on_connect,
                     [&] { return get_profile_password(home, server, profile, phrase); });
}

OnConnectText expand_send_on_connect(const Home& home, std::string_view server, std::string_view profile,
                                     std::string_view send_on_connect) {
  return expand_with(server, profile, send_on_connect, [&] { return get_profile_password(home, server, profile); });
}

}  // namespace korvel::config
