#pragma once

// Starting the companion debugger program, korvel_inspector, for one
// session's script inspector endpoint. The two programs meet only through
// this process start and the endpoint: the inspector gets the endpoint's
// address as its one argument and runs on its own from then on.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "base/error.h"

namespace korvel::ui::korvel_window {

inline constexpr std::string_view kInspectorProgram = "korvel_inspector";
// The program's name, then the folders looked in (each followed by ", ").
inline constexpr std::string_view kInspectorMissing =
    "The script inspector ({0}) was not found in {1}or on the PATH. Build it with "
    "\"cmake --build build --target {0}\" or put it next to korvel, then click Inspect again.";

// Where the inspector is looked for: beside the running executable, in the
// build tree's and an install's folders for it next to the executable's,
// then on the executable search path.
struct InspectorSearch {
  std::optional<std::filesystem::path> executable_dir;  // none when the platform cannot say
  std::string search_path;                              // a PATH value, entries separated by ':'
};

// The running executable's directory and this process's PATH.
[[nodiscard]] InspectorSearch current_inspector_search();

// The folders near the executable's where the inspector is looked for, in order.
[[nodiscard]] std::vector<std::filesystem::path> inspector_places(const std::filesystem::path& executable_dir);

// "127.0.0.1:9229", or "[::1]:9229" for IPv6.
[[nodiscard]] std::string inspector_address_text(const boost::asio::ip::tcp::endpoint& address);

// The program to start. When it is nowhere to be found the error says so in
// words meant for the user.
[[nodiscard]] Result<std::filesystem::path> find_inspector(const InspectorSearch& where);

// Starts the inspector with the address as its only argument; it inherits
// the environment, the working directory and the standard streams, and is
// never waited for or stopped. Logs the outcome; the error is for the user.
[[nodiscard]] Status spawn_inspector(const boost::asio::ip::tcp::endpoint& address,
                                     const InspectorSearch& where = current_inspector_search());

}  // namespace korvel::ui::korvel_window
