#pragma once

// Interop handles read through the module parser of a transpiler, and the
// text a package module is served with: the entry module of a package
// imported as plain code outside its home isolate loses the exports of its
// handles, which importers consume through korvel:state/events/procedures.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "script/modules/package_provider.h"
#include "script/modules/transpiler.h"
#include "script/package/interop.h"

namespace korvel::script::modules {

// Parses every text it is given; the parser's diagnostic when it fails.
[[nodiscard]] Result<package::InteropExtraction> extract_interop_handles(Transpiler& parser, std::string_view url,
                                                                         std::string_view text);

// The text with unnamed handle calls named, or nothing (also when the text
// cannot declare handles, does not parse, or names every call already).
std::optional<std::string> inject_inferred_handle_names(Transpiler& parser, std::string_view url,
                                                        std::string_view text);

// Nothing when the text is served as stored; otherwise the text of a
// non-home entry module with its handle exports blanked (the package is then
// noted as scrubbed and a warning says what was removed).
std::optional<std::string> serve_text(PackageProvider& provider, Transpiler& parser, const package::PackageKey& key,
                       std::string_view url, std::string_view text, bool is_entry);

}  // namespace korvel::script::modules
