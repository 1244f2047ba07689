/*
 * Reads the program's flags in one pass over a shared index, which moves past each argument and
 * past a value taken from the following one.
 */
#include "main/flags.h"

#include <cstdio>
#include <cstdlib>

namespace korvel::program {

std::optional<std::string> flag_value(std::string_view name, std::string_view argument,
                                      std::span<const std::string_view> arguments, std::size_t& next) {
  // The '=' must follow the name directly, so "--data-dirs=x" does not match "--data-dir".
  if (argument.size() > name.size() && argument.starts_with(name) && argument[name.size()] == '=') {
    return std::string(argument.substr(name.size() + 1));
  }
  if (argument != name) return std::nullopt;
  if (next >= arguments.size()) {
    std::fprintf(stderr, "error: %.*s requires a value\n", static_cast<int>(name.size()), name.data());
    std::exit(2);
  }
  return std::string(arguments[next++]);
}

Flags parse_flags(std::span<const std::string_view> arguments) {
  Flags flags;
  std::size_t next = 0;
  while (next < arguments.size()) {
    const std::string_view argument = arguments[next++];
    if (auto value = flag_value("--data-dir", argument, arguments, next)) {
      // A repeated flag's value has already been consumed here even though it is dropped, so it is
      // not read as an argument of its own.
      if (!flags.data_dir) flags.data_dir = std::move(value);
    } else if (auto user = flag_value("--keyring-user", argument, arguments, next)) {
      if (!flags.keyring_user) flags.keyring_user = std::move(user);
    }
  }
  return flags;
}

}  // namespace korvel::program
