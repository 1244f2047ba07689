#pragma once

// GMCP module and message names as scripts give them: trimmed of white space
// at both ends, then non-empty and free of white space and control
// characters.

#include <string>
#include <string_view>

#include "base/error.h"

namespace korvel::ops {

inline constexpr std::string_view kInvalidGmcpNameFormat =
    "korvel: {} is not a valid GMCP name (non-empty, no whitespace or control characters)";

// The trimmed name, or the error naming it quoted.
[[nodiscard]] Result<std::string> validate_gmcp_name(std::string_view name);

}  // namespace korvel::ops
