#pragma once

// A script call that a game line's trigger pass fired, kept apart from the
// action queue so that the runtime can run it as it handles the line,
// without an action (and its shared captures) made for it.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/session/isolate_id.h"
#include "core/session/match_capture.h"
#include "core/session/runtime_action.h"

namespace korvel::automation {

struct LineFire {
  session::IsolateId isolate;
  std::uint64_t number = 0;  // the body's script, or the function
  bool function = false;     // createTrigger's function rather than an inline body
  std::uint32_t depth = 0;
  std::optional<session::CapturedFlag> captured;
  session::CaptureList captures;

  // The action the loop would have run for it.
  session::RuntimeAction to_action() &&;
};

// A line's fires, in order; kept from line to line for their room.
using LineFires = std::vector<LineFire>;

}  // namespace korvel::automation
