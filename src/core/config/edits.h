#pragma once

// The connect dialog's six edits of servers and profiles. Each runs its file
// operations synchronously; the `_async` forms wrap one edit as a coroutine
// for the dialog's task runner and turn its outcome into the dialog's result
// message, whose error text is the outermost message only. Nothing here
// renames: a name selects a directory.

#include <expected>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "base/error.h"
#include "core/config/profile.h"
#include "core/config/server.h"

namespace korvel::config {

struct ServerCreated {
  std::expected<Server, std::string> result;
};
struct ServerUpdated {
  std::expected<Server, std::string> result;
};
struct ServerDeleted {
  std::expected<void, std::string> result;
};
struct ProfileCreated {
  std::expected<Profile, std::string> result;
};
struct ProfileUpdated {
  std::expected<Profile, std::string> result;
};
struct ProfileDeleted {
  std::expected<void, std::string> result;
};

// Makes the server directory with its subdirectories and server.json. Never
// overwrites: anything already at the path is refused.
[[nodiscard]] Result<Server> create_server(const Home& home, std::string_view name, const ServerConfig& config);
// Removes the server directory with everything in it, and clears the stored
// passwords of the profiles it held. A missing server is success.
[[nodiscard]] Status delete_server(const Home& home, std::string_view name);
[[nodiscard]] Result<Profile> create_profile(const Home& home, std::string_view server, std::string_view profile,
                                             const ProfileConfig& config);
[[nodiscard]] Result<Profile> update_profile(const Home& home, std::string_view server, std::string_view profile,
                                             const ProfileConfig& config);
// Removes the profile directory and clears its stored password. A missing
// profile is success (its password is still cleared).
[[nodiscard]] Status delete_profile(const Home& home, std::string_view server, std::string_view profile);

boost::asio::awaitable<ServerCreated> create_server_async(Home home, std::string name, ServerConfig config);
boost::asio::awaitable<ServerUpdated> update_server_async(Home home, std::string name, ServerConfig config);
boost::asio::awaitable<ServerDeleted> delete_server_async(Home home, std::string name);
boost::asio::awaitable<ProfileCreated> create_profile_async(Home home, std::string server, std::string profile,
                                                            ProfileConfig config);
boost::asio::awaitable<ProfileUpdated> update_profile_async(Home home, std::string server, std::string profile,
                                                            ProfileConfig config);
boost::asio::awaitable<ProfileDeleted> delete_profile_async(Home home, std::string server, std::string profile);

}  // namespace korvel::config
