#pragma once

// The parameter source of a session's isolates, on the files of the home
// directory: plain values from the server folder's korvel.params.json (an
// object of package specifiers, each an object of parameter keys), secrets
// from the credential store under "pkgparam:<server>:<specifier>:<key>" or,
// where the store could not take them, the server's fallback file.

#include <memory>

#include "core/config/home.h"
#include "core/ops/korvel_op_state.h"
#include "core/package_plan/param_values.h"

namespace korvel::ops {

inline constexpr std::string_view kParamsFileName = package_plan::kParamsFileName;

// A missing, unreadable or malformed file, package or key reads as nothing;
// so does a credential store without the entry or without a service.
std::shared_ptr<const ParamSource> home_param_source(config::Home home);

}  // namespace korvel::ops
