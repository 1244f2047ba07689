#pragma once

// The host operations of the `korvel_ops` extension come in families (session,
// settings, GMCP, lines, panes, ...). Each family lives in its own file under
// ops/ and hands its declarations over through one function returning them
// (declared in op_families.h); the extension puts every op in its fixed
// registration order, whichever family provides it.

#include <vector>

#include "script/js_runtime/extension.h"

namespace korvel::ops {

using OpFamily = std::vector<script::js_runtime::OpDecl>;

}  // namespace korvel::ops
