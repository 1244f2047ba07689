#pragma once

// The Node-compatible built-ins a runtime serves for "node:" imports and
// require(): which exist, and the text for one that does not.

#include <span>
#include <string>
#include <string_view>

namespace korvel::script::js_runtime {

// Without the "node:" prefix, in the order the README lists them.
std::span<const std::string_view> node_builtin_names();
bool is_node_builtin(std::string_view name);
// Node's other built-ins, which scripts here do not get: written by their
// bare name in a package, they are refused as built-ins, not looked for.
bool is_unprovided_node_builtin(std::string_view name);
// "node built-in module node:{} is not handled: ..."; `name` with or
// without its prefix.
std::string node_not_handled_text(std::string_view name);

}  // namespace korvel::script::js_runtime
