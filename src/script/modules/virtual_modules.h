#pragma once

// The texts of the program's own modules, generated for each importer:
// "korvel:core", "korvel:widgets", its JSX runtime and "korvel:params".
// They call the global hooks that the script extensions install.

#include <optional>
#include <string>
#include <string_view>

namespace korvel::script::modules {

// `creator_json`: the importer's creator record as JSON text.
std::string core_module_text(std::string_view creator_json);
std::string widgets_module_text(std::string_view creator_json);
// The same text for every importer, bound to the user's creator record.
std::string_view jsx_runtime_text();
// `package_specifier`: "korvel://<owner>/<package>" of the importing package, none for other importers.
std::string params_module_text(std::optional<std::string_view> package_specifier);

}  // namespace korvel::script::modules
