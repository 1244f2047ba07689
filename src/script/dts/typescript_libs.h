#pragma once

// The TypeScript compiler's standard library declaration files, carried in
// the program: every lib.*.d.ts of the pinned compiler, sorted by name.

#include <span>
#include <string_view>
#include <utility>

namespace korvel::script::dts {

std::span<const std::pair<std::string_view, std::string_view>> typescript_libs();

}  // namespace korvel::script::dts
