#pragma once

#include <string_view>
#include <vector>

namespace korvel::automation {

// Cuts text into commands: first at every line feed (a CR before it stays in
// its piece), then each line at every occurrence of the separator, left to
// right without overlap. An empty separator only splits lines. Every piece is
// kept, the empty ones too, so "" gives one empty piece and a trailing
// separator an empty last piece. The pieces are slices of `text`.
std::vector<std::string_view> split_commands(std::string_view text, std::string_view separator);
// The same pieces written into `out` (cleared first; reuse it across calls).
void split_commands_into(std::string_view text, std::string_view separator, std::vector<std::string_view>& out);

}  // namespace korvel::automation
