#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvel::program {

// One flag in one argument: "--name=value" gives the value (possibly empty);
// "--name" alone takes the next argument, whatever it is. Returns nothing for
// any other argument. `next` is the index of the next unread argument and
// moves past a value taken from it. A flag that ends the arguments without
// a value prints "error: {} requires a value" and exits with status 2.
std::optional<std::string> flag_value(std::string_view name, std::string_view argument,
                                      std::span<const std::string_view> arguments, std::size_t& next);

struct Flags {
  std::optional<std::string> data_dir;
  std::optional<std::string> keyring_user;
};

// Walks the arguments after the program path once; the first value of a
// repeated flag wins and anything that is not one of the two flags is
// ignored.
Flags parse_flags(std::span<const std::string_view> arguments);

}  // namespace korvel::program
