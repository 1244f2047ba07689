#pragma once

// Which of the server's own modules run. A file directly in modules/ runs
// by itself; one in a subfolder runs only when a module that runs imports
// it, so a helper nothing imports is dead code the user should hear of.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/package_plan/module_files.h"

namespace korvel::ui::automations_window::model {

// The relative specifiers ("./x", "../lib/y.js") a module's text imports
// or requires statically or dynamically; bare names are left out.
[[nodiscard]] std::vector<std::string> relative_imports(std::string_view text);

// The relative paths of the modules that run: those at the top level, and
// those any of them reaches through relative imports. `read` gives a
// module's text, or none when it cannot be read (its imports are then not
// followed).
[[nodiscard]] std::set<std::string> modules_that_run(
    const std::vector<package_plan::ModuleFile>& modules,
    const std::function<std::optional<std::string>(const package_plan::ModuleFile&)>& read);

inline constexpr std::string_view kModuleNeverRuns =
    "Nothing imports this module, so it never runs: only the modules directly in modules/ run by themselves, and "
    "one in a subfolder runs when a module that runs imports it.";

}  // namespace korvel::ui::automations_window::model
