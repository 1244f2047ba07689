#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvel::map::color {

// The 0xrrggbb value of a colour name, given in lower case.
std::optional<std::uint32_t> named_color(std::string_view lower_name);

}  // namespace korvel::map::color
