/*
 * Creates, updates and deletes the directories that servers and profiles are stored in, along with
 * their JSON files and stored passwords. Each edit resolves the name to a path, looks at what is
 * there, and only then changes the disk; failures come back as errors with the cause attached.
 * Both profile saves go through one helper that narrows permissions before writing. Deletions
 * remove the directory first and clear passwords after it, and a password that cannot be cleared
 * is logged without failing the deletion.
 */
#include "core/config/edits.h"

#include <cstdio>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/log.h"
#include "core/config/config_text.h"
#include "core/config/home.h"
#include "core/config/names.h"

namespace korvel::config {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kServerFile = "server.json";
constexpr std::string_view kProfileFile = "profile.json";

// Best effort: a failure to write the line is ignored.
void info_line(const std::string& text) { std::fputs((text + "\n").c_str(), stdout); }

// Looks at the path itself and does not follow a link, so a link to a directory has type symlink
// here, while is_dir below says true for it.
fs::file_type type_at(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type();
}

// A dangling link counts as something, so creation refuses its name too. A path whose status
// cannot be read has type none and counts as nothing; creating the directory then has to succeed
// or give the error.
bool anything_at(const fs::path& p) {
  const auto type = type_at(p);
  return type != fs::file_type::not_found && type != fs::file_type::none;
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// The names of the profile directories a server holds, for clearing their
// passwords once the server is gone.
std::vector<std::string> profile_names(const fs::path& server_dir) {
  // Best effort: a listing error ends the loop and the names found so far are returned. A missing
  // profiles folder gives an empty list.
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(server_dir / "profiles", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (is_dir(it->path()) && is_valid_utf8(name)) names.push_back(std::move(name));
  }
  return names;
}

// Returns nothing because the directory is already gone when this runs: the deletion stands, and a
// failure is left in the log.
void clear_password_of_deleted(const Home& home, std::string_view server, std::string_view profile) {
  if (auto cleared = clear_profile_password(home, server, profile); !cleared) {
    logger("korvel_core")
        ->warn("Failed to clear stored password for deleted profile '{}/{}': {}", server, profile,
               cleared.error().message());
  }
}

}  // namespace

Result<Server> create_server(const Home& home, std::string_view name, const ServerConfig& config) {
  if (!is_plain_entry_name(name)) {
    return make_error(fmt::format("Invalid server name: '{}'. Use only alphanumeric, underscore, or hyphen.", name));
  }
  // Name and configuration are both checked before the disk is touched, so a refused request
  // leaves no directory behind.
  if (auto valid = config.validate(); !valid) {
    return make_error(fmt::format("Invalid configuration for server '{}'", name), valid.error());
  }
  auto dir = server_directory(home, name);
  if (!dir) return std::unexpected(dir.error());
  if (anything_at(*dir)) {
    return make_error(fmt::format("Server '{}' already exists at {:?}", name, display_path(*dir)));
  }
  std::error_code ec;
  // create_directory returns false with no error code when the directory already exists, for
  // instance if another process made it after the check above. That counts as failure too, so an
  // existing server's files are not written over, and the cause is then spelled out by hand.
  if (!fs::create_directory(*dir, ec) || ec) {
    return make_error(fmt::format("Failed to create main directory for server '{}' at {}", name, display_path(*dir)),
                      ec ? error_from_code(ec) : Error("directory already exists"));
  }
  if (auto subdirs = ensure_server_subdirs(*dir); !subdirs) return std::unexpected(subdirs.error());
  const fs::path file = *dir / kServerFile;
  if (auto written = write_file_atomic(file, serialize_server_config(config)); !written) {
    return make_error(fmt::format("Failed to write server.json for server '{}' at {}", name, display_path(file)),
                      written.error());
  }
  return Server{std::string(name), *dir, config};
}

Status delete_server(const Home& home, std::string_view name) {
  auto dir = server_directory(home, name);
  if (!dir) return std::unexpected(dir.error());
  const auto type = type_at(*dir);
  if (type == fs::file_type::not_found || type == fs::file_type::none) {
    info_line(fmt::format("Info: Server '{}' not found for deletion.", name));
    return {};
  }
  // A link to a directory is refused here as well, since type_at reports the link and not its
  // target.
  if (type != fs::file_type::directory) {
    return make_error(
        fmt::format("Cannot delete server '{}': Path exists but is not a directory: {:?}", name, display_path(*dir)));
  }
  // The names have to be collected before remove_all, because afterwards no folder is left to list
  // them from.
  const std::vector<std::string> profiles = profile_names(*dir);
  std::error_code ec;
  fs::remove_all(*dir, ec);
  // Returning here leaves the passwords alone: they are cleared only once the whole directory has
  // been removed.
  if (ec) {
    return make_error(fmt::format("Failed to delete directory for server '{}' at {}", name, display_path(*dir)),
                      error_from_code(ec));
  }
  // A server created later under the same name must not find these.
  for (const auto& profile : profiles) clear_password_of_deleted(home, name, profile);
  return {};
}

namespace {

// A profile's on-connect text is where users keep logins: its folder is
// the user's alone (0700) and its file too (0600), an older looser one
// tightened at its next save.
Status write_private_profile(const fs::path& dir, const fs::path& file, std::string_view text) {
  std::error_code ec;
  // The mode is replaced, not added to, so a folder at 0755 ends up at exactly 0700. This comes
  // before the write, so new text is not put into a folder still open to others, and if it fails
  // nothing is written.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) {
    return make_error(fmt::format("Failed to make the profile folder {} private", display_path(dir)),
                      error_from_code(ec));
  }
  return write_file_atomic(file, text, 0600, true);
}

}  // namespace

Result<Profile> create_profile(const Home& home, std::string_view server, std::string_view profile,
                               const ProfileConfig& config) {
  if (!is_plain_entry_name(profile)) {
    return make_error(
        fmt::format("Invalid profile name: '{}'. Use only alphanumeric, underscore, or hyphen.", profile));
  }
  auto dir = profile_directory(home, server, profile);
  if (!dir) return std::unexpected(dir.error());
  // The parents are derived from the profile's path: for <server>/profiles/main they are
  // <server>/profiles and <server>.
  const fs::path profiles_dir = dir->parent_path();
  const fs::path server_dir = profiles_dir.parent_path();
  // create_directory makes a single level and would fail without these parents; testing them first
  // lets the message say which one is missing. is_dir follows links, so a server folder that is a
  // link to a directory is accepted.
  if (!is_dir(server_dir)) {
    return make_error(fmt::format("Server directory not found or not a directory: {:?}", display_path(server_dir)));
  }
  if (!is_dir(profiles_dir)) {
    return make_error(
        fmt::format("Profiles directory not found within server '{}': {:?}", server, display_path(profiles_dir)));
  }
  if (anything_at(*dir)) {
    return make_error(
        fmt::format("Profile '{}' already exists in server '{}' at {:?}", profile, server, display_path(*dir)));
  }
  std::error_code ec;
  // As in create_server, false without an error code means the directory appeared after the check,
  // and its profile.json must not be overwritten.
  if (!fs::create_directory(*dir, ec) || ec) {
    return make_error(fmt::format("Failed to create directory for profile '{}' in server '{}' at {}", profile, server,
                                  display_path(*dir)),
                      ec ? error_from_code(ec) : Error("directory already exists"));
  }
  const fs::path file = *dir / kProfileFile;
  if (auto written = write_private_profile(*dir, file, serialize_profile_config(config)); !written) {
    return make_error(fmt::format("Failed to write profile.json for profile '{}' in server '{}' at {}", profile, server,
                                  display_path(file)),
                      written.error());
  }
  return Profile{std::string(profile), *dir, config};
}

// Saves `config` as the complete new profile.json; nothing is merged from the old file. The
// profile's directory must already exist, as an update does not create one.
Result<Profile> update_profile(const Home& home, std::string_view server, std::string_view profile,
                               const ProfileConfig& config) {
  auto dir = profile_directory(home, server, profile);
  if (!dir) return std::unexpected(dir.error());
  const auto type = type_at(*dir);
  if (type == fs::file_type::not_found || type == fs::file_type::none) {
    return std::unexpected(Error(fmt::format("Profile '{}' not found in server '{}' for update", profile, server))
                               .context(fmt::format("Looked for directory: {}", display_path(*dir))));
  }
  // Follows links, so a profile folder that is a link to a directory can be updated, although
  // delete_profile refuses it.
  if (!is_dir(*dir)) {
    return make_error(fmt::format("Path for profile '{}' in server '{}' exists but is not a directory: {:?}", profile,
                                  server, display_path(*dir)));
  }
  const fs::path file = *dir / kProfileFile;
  // Has to come before the write, which replaces the file. A profile.json that does not parse may
  // still hold text the user wants back, so it is kept aside first, and if that fails the save
  // stops with the old file in place.
  auto keep = keep_unloadable_config(file, fmt::format("profile.json of profile '{}' in server '{}'", profile, server),
                                     [](std::string_view t) { return parse_profile_config(t).has_value(); });
  if (!keep) return std::unexpected(keep.error());
  if (auto written = write_private_profile(*dir, file, serialize_profile_config(config)); !written) {
    return make_error(fmt::format("Failed to write updated profile.json for profile '{}' in server '{}' at {}",
                                  profile, server, display_path(file)),
                      written.error());
  }
  return Profile{std::string(profile), *dir, config};
}

Status delete_profile(const Home& home, std::string_view server, std::string_view profile) {
  auto dir = profile_directory(home, server, profile);
  if (!dir) return std::unexpected(dir.error());
  const auto type = type_at(*dir);
  if (type == fs::file_type::not_found || type == fs::file_type::none) {
    // No early return here, unlike delete_server: control falls through to the password. If the
    // folder was removed by hand, deleting the profile still clears the password left behind.
    info_line(fmt::format("Info: Profile '{}' not found in server '{}' for deletion.", profile, server));
  } else if (type == fs::file_type::directory) {
    std::error_code ec;
    fs::remove_all(*dir, ec);
    if (ec) {
      return make_error(fmt::format("Failed to delete directory for profile '{}' in server '{}' at {}", profile,
                                    server, display_path(*dir)),
                        error_from_code(ec));
    }
  } else {
    return make_error(fmt::format("Cannot delete profile '{}' in server '{}': Path exists but is not a directory: {:?}",
                                  profile, server, display_path(*dir)));
  }
  // Reached when the directory was removed or was not found; both error paths return earlier and
  // leave the password stored.
  clear_password_of_deleted(home, server, profile);
  return {};
}

}  // namespace korvel::config
