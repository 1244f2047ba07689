#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/config/home.h"
#include "core/config/unloadable.h"

namespace korvel::config {

// A game server's connection settings, file server.json in its directory.
// The member order is the key order of the file.
struct ServerConfig {
  std::string host;
  std::uint16_t port = 0;
  std::vector<std::string> trusted_link_hosts;
  bool trust_all_links = false;

  // Runs every rule and reports all failures together, each with its field
  // ("host: Host cannot be empty; port: Port must be between 1 and 65535").
  [[nodiscard]] Status validate() const;

  // Whether a link from this server to `host` opens without asking: every
  // link when trust_all_links, else an exact host match ignoring ASCII case.
  bool allows_server_link(std::optional<std::string_view> host) const;

  friend bool operator==(const ServerConfig&, const ServerConfig&) = default;
};

// A server as held in memory: its directory under the home directory is
// named after it.
struct Server {
  std::string name;
  std::filesystem::path directory;
  ServerConfig config;

  friend bool operator==(const Server&, const Server&) = default;
};

// The subdirectories every server directory holds, in creation order.
inline constexpr std::array<std::string_view, 7> kServerSubdirs = {"profiles", "aliases", "hotkeys", "triggers",
                                                                   "modules",  "maps",    "logs"};

// The file forms of server.json.
[[nodiscard]] Result<ServerConfig> parse_server_config(std::string_view text);
std::string serialize_server_config(const ServerConfig& config);

// Creates any missing subdirectory of a server directory.
[[nodiscard]] Status ensure_server_subdirs(const std::filesystem::path& server_dir);

// Reads, parses and validates a server.json.
[[nodiscard]] Result<ServerConfig> load_server_config(const std::filesystem::path& path);

// The server of that name, its subdirectories made sure of.
[[nodiscard]] Result<Server> load_server(const Home& home, std::string_view name);

// Every loadable server under the home directory, in directory order. Bad
// entries are skipped with a warning on stderr; those whose server.json does
// not load are also added to `unloadable`, when given.
[[nodiscard]] Result<std::vector<Server>> list_servers(const Home& home,
                                                       std::vector<Unloadable>* unloadable = nullptr);

// Validates and rewrites an existing server's server.json.
[[nodiscard]] Result<Server> update_server(const Home& home, std::string_view name, const ServerConfig& config);

// home / name, after checking that the name is one plain path component.
[[nodiscard]] Result<std::filesystem::path> server_directory(const Home& home, std::string_view name);

}  // namespace korvel::config
