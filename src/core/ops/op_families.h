#pragma once

// Every family of ops of the `korvel_ops` extension. A new family declares its
// function here and is listed in korvel_ops.cc; an op that no family provides
// yet is registered as one that throws "not available yet".

#include "core/ops/op_family.h"

namespace korvel::ops {

OpFamily session_ops();
OpFamily settings_ops();
OpFamily gmcp_ops();
OpFamily map_location_ops();
OpFamily line_ops();
OpFamily routing_ops();
OpFamily read_ops();
OpFamily pane_ops();
// The session's styled echo: it shares the packed payload path of the panes.
OpFamily styled_echo_ops();

}  // namespace korvel::ops
