#pragma once

#include <string_view>

namespace korvel::script::js_runtime {

// A function of the native `core` object that installs the web globals.
extern const std::string_view kWebGlobalsSource;
// (promise, namespace) => a promise of the namespace once `promise` settles.
extern const std::string_view kThenNamespaceSource;

}  // namespace korvel::script::js_runtime
