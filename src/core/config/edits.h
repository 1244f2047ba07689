#pragma once

// The connect dialog's edits of servers and profiles. Each runs its file
// operations synchronously (the dialog runs them on the blocking pool).
// Nothing here renames: a name selects a directory.

#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/config/profile.h"
#include "core/config/server.h"

namespace korvel::config {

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

}  // namespace korvel::config
