/*
 * Splits a link's command into the commands to send and joins the same pieces for the prompt, so
 * both follow one set of rules.
 */
#include "core/runtime/server_link.h"

#include "core/automation/split_commands.h"

namespace korvel::runtime {

std::vector<std::string> server_link_commands(std::string_view command, std::string_view separator,
                                              std::string_view raw_line_prefix) {
  // Every string starts with an empty prefix, so without the first test an unset prefix would keep
  // all commands from being split.
  if (!raw_line_prefix.empty() && command.starts_with(raw_line_prefix)) {
    return {std::string(command.substr(raw_line_prefix.size()))};
  }
  // With ";" as separator, "=n;look" stays one command while "n;look" makes two.
  if (command.starts_with('=')) return {std::string(command.substr(1))};
  std::vector<std::string> out;
  for (const auto& piece : automation::split_commands(command, separator)) out.emplace_back(piece);
  return out;
}

std::string server_link_prompt_text(std::string_view command, std::string_view separator,
                                    std::string_view raw_line_prefix) {
  std::string text;
  for (const auto& piece : server_link_commands(command, separator, raw_line_prefix)) {
    if (!text.empty()) text += '\n';
    text += piece;
  }
  return text;
}

}  // namespace korvel::runtime
