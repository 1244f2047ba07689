/*
 * Cuts text at line feeds and then at the separator, in two nested passes that append slices of
 * the caller's text, so the pieces are valid only while that text lives.
 */
#include "core/automation/split_commands.h"

namespace korvel::automation {

namespace {

void split_line(std::string_view line, std::string_view separator,
                std::vector<std::string_view>& out) {
  // `find` with an empty separator matches at 0 and nothing would be removed, so the loop below
  // would never end.
  if (separator.empty()) {
    out.push_back(line);
    return;
  }
  for (;;) {
    const std::size_t at = line.find(separator);
    if (at == std::string_view::npos) {
      out.push_back(line);
      return;
    }
    out.push_back(line.substr(0, at));
    // With ";" the line "a;;b" gives "a", "" and "b".
    line.remove_prefix(at + separator.size());
  }
}

}  // namespace

void split_commands_into(std::string_view text, std::string_view separator, std::vector<std::string_view>& out) {
  out.clear();
  for (;;) {
    const std::size_t newline = text.find('\n');
    if (newline == std::string_view::npos) {
      split_line(text, separator, out);
      return;
    }
    split_line(text.substr(0, newline), separator, out);
    text.remove_prefix(newline + 1);
  }
}

std::vector<std::string_view> split_commands(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  split_commands_into(text, separator, pieces);
  return pieces;
}

}  // namespace korvel::automation
