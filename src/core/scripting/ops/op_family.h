#pragma once

// The host operations of the `korvel_ops` extension come in families (session,
// settings, GMCP, lines, panes, ...). Each family lives in its own file under
// ops/ and hands its declarations over through one function returning them;
// the extension puts the families together in its registration order.

#include <vector>

#include "script/runtime/extension.h"

namespace korvel::scripting {

using OpFamily = std::vector<script::OpDecl>;

}  // namespace korvel::scripting
