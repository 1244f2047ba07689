/*
 * Reads, checks and writes the server.json of the server folders under the home directory, and
 * turns such folders into Server values. Text goes through parse_server_config and then validate,
 * two separate steps that load_server_config joins; load_server and list_servers build on it.
 * Where a caller gives a name, server_directory checks it before it becomes a path. Failures come
 * back as errors, often wrapped with the server's name or path, but list_servers warns on stderr
 * and goes on past a bad entry.
 */
#include "core/config/server.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/fs.h"
#include "base/json/json_strict.h"
#include "core/config/home.h"
#include "core/config/json_record.h"
#include "core/config/config_text.h"
#include "core/config/dir_entries.h"
#include "core/config/names.h"

namespace korvel::config {

namespace fs = std::filesystem;
using json_record::Field;

namespace {

constexpr std::string_view kServerFile = "server.json";
constexpr std::size_t kConfigMaxDepth = 16;

// Best effort: a failure to write a warning is ignored.
void warn_line(const std::string& text) { std::fputs((text + "\n").c_str(), stderr); }

// Counts code points in UTF-8 text by skipping continuation bytes, those of the form 10xxxxxx. "é"
// is the bytes C3 A9: C3 & C0 is C0 and counts, A9 & C0 is 80 and does not, so the result is 1.
std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

Status ServerConfig::validate() const {
  std::vector<std::string> failures;
  if (count_chars(host) < 1) failures.push_back("host: Host cannot be empty");
  // Zero is the one value left to refuse, since a uint16_t cannot exceed 65535.
  if (port < 1) failures.push_back("port: Port must be between 1 and 65535");
  if (failures.empty()) return {};
  return make_error(fmt::format("{}", fmt::join(failures, "; ")));
}

bool ServerConfig::allows_server_link(std::optional<std::string_view> link_host) const {
  if (trust_all_links) return true;
  // A link without a host has nothing to compare, so only trust_all_links lets it through.
  if (!link_host || trusted_link_hosts.empty()) return false;
  for (const auto& trusted : trusted_link_hosts) {
    if (ascii_iequals(trusted, *link_host)) return true;
  }
  return false;
}

// Does not run validate, so a caller that needs the rules kept must run it on the result, as
// load_server_config does. The table is built once, on the first call.
Result<ServerConfig> parse_server_config(std::string_view text) {
  static const std::array<Field<ServerConfig>, 4> kFields = {
      KORVEL_JSON_FIELD(ServerConfig, host, true), KORVEL_JSON_FIELD(ServerConfig, port, true),
      KORVEL_JSON_FIELD(ServerConfig, trusted_link_hosts), KORVEL_JSON_FIELD(ServerConfig, trust_all_links)};
  return json_record::parse_record(text, kConfigMaxDepth, "ServerConfig", kFields);
}

std::string serialize_server_config(const ServerConfig& c) {
  Json out = Json::object();
  out["host"] = c.host;
  out["port"] = c.port;
  // The two link settings are written only when they differ from their defaults, so a config with
  // neither gives an object of just host and port.
  if (!c.trusted_link_hosts.empty()) out["trusted_link_hosts"] = c.trusted_link_hosts;
  if (c.trust_all_links) out["trust_all_links"] = true;
  return dump_json(out, 2);
}

Status ensure_server_subdirs(const fs::path& server_dir) {
  for (auto sub : kServerSubdirs) {
    std::error_code ec;
    // A directory that already exists is no error here, so the call can be repeated. The first
    // failure ends the loop and leaves the directories made before it in place.
    fs::create_directories(server_dir / sub, ec);
    if (ec) {
      return make_error(fmt::format("Failed to create subdirectory '{}' in {}", sub, display_path(server_dir)),
                        error_from_code(ec));
    }
  }
  return {};
}

Result<ServerConfig> load_server_config(const fs::path& path) {
  auto text = read_config_text(path);
  if (!text) {
    return make_error(fmt::format("Failed to read server config file: {}", display_path(path)), text.error());
  }
  // Reading, parsing and validating each have their own message, so the error tells which stage
  // failed, with the cause attached.
  auto parsed = parse_server_config(*text);
  if (!parsed) {
    return make_error(fmt::format("Failed to parse server config file: {}", display_path(path)), parsed.error());
  }
  if (auto st = parsed->validate(); !st) {
    return make_error(fmt::format("Server config validation failed: {}", display_path(path)), st.error());
  }
  return std::move(*parsed);
}

Result<fs::path> server_directory(const Home& home, std::string_view name) {
  // The check has to come before the join: a name such as "../x" would lead out of the home
  // directory, and an absolute path would replace it altogether.
  if (auto st = check_path_component(name); !st) {
    return make_error(fmt::format("Invalid server name '{}'", name), st.error());
  }
  auto root = home.dir();
  if (!root) return std::unexpected(root.error());
  return *root / fs::path(std::string(name));
}

Result<Server> load_server(const Home& home, std::string_view name) {
  auto dir = server_directory(home, name);
  if (!dir) return std::unexpected(dir.error());
  std::error_code ec;
  // Status follows symbolic links, so a link to a directory is accepted as a server directory.
  const auto st = fs::status(*dir, ec);
  if (ec || st.type() == fs::file_type::not_found) {
    return std::unexpected(Error(fmt::format("Server '{}' not found", name))
                               .context(fmt::format("Looked in directory: {}", display_path(*dir))));
  }
  if (st.type() != fs::file_type::directory) {
    return make_error(fmt::format("Path for server '{}' exists but is not a directory: {:?}", name, display_path(*dir)));
  }
  // Runs before the config is read, so a directory whose server.json then fails to load has still
  // gained its subdirectories.
  if (auto sub = ensure_server_subdirs(*dir); !sub) {
    return make_error(fmt::format("Failed to ensure subdirectories for server '{}'", name), sub.error());
  }
  auto config = load_server_config(*dir / kServerFile);
  if (!config) return make_error(fmt::format("Failed to load config for server '{}'", name), config.error());
  return Server{std::string(name), *dir, std::move(*config)};
}

namespace {

// The folders the program keeps directly under the home for itself, beside
// the servers' folders: the compiled trigger patterns and the transpiler's
// code cache, the package cache, and the maps every server shares.
constexpr std::array<std::string_view, 3> kProgramFolders = {"caches", "cache", "maps"};

}  // namespace

Result<std::vector<Server>> list_servers(const Home& home, std::vector<Unloadable>* unloadable) {
  auto root = home.dir();
  if (!root) return std::unexpected(root.error());
  std::error_code ec;
  fs::directory_iterator it(*root, ec);
  // A home that does not exist holds no servers, so it gives a warning and an empty list; another
  // failure to open it is an error.
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) {
      warn_line(fmt::format("Warning: Korvel home directory not found or accessible during scan: {}",
                            error_from_code(ec).message()));
      return std::vector<Server>{};
    }
    return make_error(fmt::format("Failed to read korvel directory entries at {}", display_path(*root)),
                      error_from_code(ec));
  }
  std::vector<Server> servers;
  for_each_dir_entry(
      std::move(it), *root,
      [&](const fs::directory_entry& entry) {
        const fs::path path = entry.path();
        std::error_code type_ec;
        // Plain files are passed over without a warning, and so are entries whose type cannot be
        // read.
        if (!fs::is_directory(path, type_ec)) return;
        const std::string name = path.filename().string();
        if (!is_valid_utf8(name)) {
          warn_line(fmt::format("Warning: Skipping directory with non-UTF8 name: {}", display_path(path)));
          return;
        }
        const bool program_folder = std::ranges::find(kProgramFolders, name) != kProgramFolders.end();
        // A program folder counts as a server only when it holds a server.json: "maps" with one is
        // loaded like any other folder, and "maps" without one is skipped with neither a warning
        // nor an unloadable entry.
        if (program_folder && !fs::exists(path / kServerFile, type_ec)) return;
        // Unlike load_server, this makes no subdirectories.
        auto config = load_server_config(path / kServerFile);
        if (!config) {
          warn_line(
              fmt::format("Warning: Skipping server '{}'. Failed to load config: {}", name, config.error().message()));
          if (unloadable) unloadable->push_back({name, config.error().message()});
          return;
        }
        servers.push_back(Server{name, path, std::move(*config)});
      },
      [](const std::error_code& entry_ec) {
        warn_line(fmt::format("Warning: Failed to read directory entry: {}", error_from_code(entry_ec).message()));
      });
  return servers;
}

// Updates only a server whose directory already exists. The new config is validated before the
// disk is touched, and the Server returned carries the config as passed in, not one read back.
Result<Server> update_server(const Home& home, std::string_view name, const ServerConfig& config) {
  if (auto st = config.validate(); !st) {
    return make_error(fmt::format("Invalid new configuration provided for server '{}'", name), st.error());
  }
  auto dir = server_directory(home, name);
  if (!dir) return std::unexpected(dir.error());
  std::error_code ec;
  const auto st = fs::status(*dir, ec);
  if (ec || st.type() == fs::file_type::not_found) {
    return std::unexpected(Error(fmt::format("Server '{}' not found for update", name))
                               .context(fmt::format("Looked for directory: {}", display_path(*dir))));
  }
  if (st.type() != fs::file_type::directory) {
    return make_error(fmt::format("Path for server '{}' exists but is not a directory: {:?}", name, display_path(*dir)));
  }
  const fs::path file = *dir / kServerFile;
  // Has to run before the write, which replaces the file. The test tells whether the present text
  // both parses and validates, the same bar load_server_config sets. An error here ends the update
  // with the new config unwritten.
  auto keep = keep_unloadable_config(file, fmt::format("server.json of server '{}'", name), [](std::string_view t) {
    auto parsed = parse_server_config(t);
    return parsed && parsed->validate().has_value();
  });
  if (!keep) return std::unexpected(keep.error());
  if (auto written = write_file_atomic(file, serialize_server_config(config)); !written) {
    return make_error(
        fmt::format("Failed to write updated server.json for server '{}' at {}", name, display_path(file)),
        written.error());
  }
  return Server{std::string(name), *dir, config};
}

}  // namespace korvel::config
