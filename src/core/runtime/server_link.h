#pragma once

// What a server's "send:" link sends when the user lets it: the link's
// command goes to the session as a submitted line, so it is split the same
// way. The trust prompt shows these commands, one a line, so the user sees
// exactly what will go out (a ";" in the link makes two commands).

#include <string>
#include <string_view>
#include <vector>

namespace korvel::runtime {

// After the raw-line prefix, the rest as it is sent; after "=", the rest as
// one command for the aliases; otherwise the pieces between command
// separators (no split with an empty separator).
std::vector<std::string> server_link_commands(std::string_view command, std::string_view separator,
                                              std::string_view raw_line_prefix);

// The commands, one a line, as the trust prompt shows them.
std::string server_link_prompt_text(std::string_view command, std::string_view separator,
                                    std::string_view raw_line_prefix);

}  // namespace korvel::runtime
