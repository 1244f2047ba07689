#pragma once

// Who may read which package's parameters. A package's parameters are read
// only through its own `korvel:params` module, whose module URL names the
// package ("korvel-params:///owner/name"); the op takes the reader's identity
// from the script frame that called it, never from the specifier text it is
// given, so code in the main isolate (the user's modules and trusted
// packages) cannot read another package's secrets by naming it.

#include <optional>
#include <string>
#include <string_view>

#include <v8.h>

#include "core/ops/korvel_op_state.h"

namespace korvel::ops {

inline constexpr std::string_view kParamsModulePrefix = "korvel-params:///";

// "korvel://owner/name" of the `korvel:params` module behind the current
// call: the nearest script frame outside the program's `ext:` modules. None
// when that frame is any other module or script.
std::optional<std::string> calling_params_package(v8::Isolate* isolate);

// Whether the isolate may read the parameters of `specifier`: the caller must
// be that package's own params module, and a package isolate may name only
// its own package (compared byte for byte).
bool may_read_params(const KorvelOpState& state, std::string_view specifier,
                     const std::optional<std::string>& caller_package);

}  // namespace korvel::ops
