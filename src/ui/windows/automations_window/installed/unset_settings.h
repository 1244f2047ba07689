#pragma once

// A session refuses a package whose required settings have no value; the
// window says so where it says what sessions refuse (`State::cannot_run`),
// and takes it back once they are set.

#include <string>
#include <vector>

#include "script/package/parameter.h"
#include "ui/windows/automations_window/state.h"

namespace korvel::ui::automations_window::installed {

// Looks at the package's required settings again. A refusal the registry's
// answer gave comes first and is left alone.
void note_unset_settings(State& window, const std::string& specifier,
                         const std::vector<script::package::PackageParameter>& params);

}  // namespace korvel::ui::automations_window::installed
