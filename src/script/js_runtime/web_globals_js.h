#pragma once

#include <string_view>

namespace korvel::script::js_runtime {

// A function of the native `core` object that installs the web globals.
extern const std::string_view kWebGlobalsSource;
// A function of the `core` object that guards the builtins a long text
// could make abort the process (its `longestText` is the longest text one
// regular expression or JSON parse may take).
extern const std::string_view kLongTextGuardsSource;
// A function that guards the builtins a long array keeps busy past the
// reach of the time and heap limits.
extern const std::string_view kLongArrayGuardsSource;
// (promise, namespace) => a promise of the namespace once `promise` settles.
extern const std::string_view kThenNamespaceSource;

}  // namespace korvel::script::js_runtime
