#pragma once

// The two generated declaration files of the editor workspace that describe
// a server's packages: the reference list that pulls each package's entry
// into the editor's program, and the consumer modules (korvel:state/...,
// korvel:events/..., korvel:procedures/...) of their interop handles. Pure
// functions of the package list.

#include <string>
#include <string_view>
#include <vector>

#include "core/package_plan/isolate_plan.h"

namespace korvel::script_typings {

using package_plan::InstalledPackageTypes;

// installed-events.d.ts
std::string installed_events_barrel(const std::vector<InstalledPackageTypes>& packages);
// interop-handles.d.ts
std::string interop_handles_dts(const std::vector<InstalledPackageTypes>& packages);

// The text as a JSON string literal; characters from U+0080 up stay as they are.
std::string json_string_form(std::string_view text);

}  // namespace korvel::script_typings
