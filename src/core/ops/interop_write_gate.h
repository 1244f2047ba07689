#pragma once

// Whether a write through an interned root may go ahead. A copy of a
// package that is not its home instance may read, watch and bind the
// package's state but not publish: its writes are dropped without an error,
// with a warning each time and a notice in the session once per producer and
// isolate.

#include <string_view>

#include "core/ops/interop_identities.h"
#include "core/ops/korvel_op_state.h"

namespace korvel::ops {

// True: write. False: ignored (already warned). An error for a root that
// cannot be written at all; `verb` names the write in the messages.
[[nodiscard]] OpResult<bool> gate_interop_write(KorvelOpState& state, const InteropRoot& root, std::string_view verb);

void warn_non_home_write(KorvelOpState& state, const store::ProducerKey& producer, std::string_view verb);

}  // namespace korvel::ops
