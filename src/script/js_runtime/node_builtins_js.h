#pragma once

#include <string_view>

namespace korvel::script::js_runtime {

// A function of the native `node` object that answers the layer: its
// `builtin(name)` gives one built-in's exports object.
extern const std::string_view kNodeBuiltinsSource;

}  // namespace korvel::script::js_runtime
