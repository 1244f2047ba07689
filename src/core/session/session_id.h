#pragma once

#include <cstdint>

namespace korvel::session {

// The number of an open session, chosen by the user interface: the key of
// the session registry, of the user interface's session map and of every
// tagged session event.
using SessionId = std::uint32_t;

}  // namespace korvel::session
