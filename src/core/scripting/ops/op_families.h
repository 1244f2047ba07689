#pragma once

// Every family of ops of the `korvel_ops` extension. A new family declares its
// function here and is listed in korvel_ops.cc; an op that no family provides
// yet is registered as one that throws "not available yet".

#include "core/scripting/ops/op_family.h"

namespace korvel::scripting {

OpFamily session_ops();
OpFamily settings_ops();
OpFamily gmcp_ops();
OpFamily map_location_ops();

}  // namespace korvel::scripting
