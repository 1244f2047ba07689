#pragma once

// CommonJS files imported as ES modules: which files are CommonJS, and the
// ES module that stands for one. The stand-in requires the file through
// the runtime's own require loader (node:module), so an import and a
// require() share one instance, and exports each name the analysis finds in
// it and in the files it re-exports, read from its exports object once the
// file has run; the exports object itself is the default export.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "script/modules/module_export_analyzer.h"

namespace korvel::script::modules {

// Whether a file may be CommonJS before its text is read: a ".cjs" file, or
// a ".js" file whose nearest package.json has no "type" of "module". A
// ".js" file with no package.json above it is an ES module.
bool may_be_commonjs(const std::filesystem::path& path);

// Nothing when the analysis says the text is an ES module (".js" files with
// import or export syntax); the stand-in's text otherwise.
[[nodiscard]] Result<std::optional<std::string>> commonjs_facade(const KorvelModuleExportAnalyzer& analyzer,
                                                                 std::string_view url,
                                                                 const std::filesystem::path& path,
                                                                 std::string_view text);

}  // namespace korvel::script::modules
