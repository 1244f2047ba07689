#pragma once

// Whether GMCP is negotiated on, as the session's GMCP producer and the
// script engine's operation state share it.

#include <atomic>
#include <memory>

namespace korvel::oob {

// True while GMCP is negotiated on.
using SharedGmcpEnabled = std::shared_ptr<std::atomic<bool>>;
inline SharedGmcpEnabled make_gmcp_enabled() { return std::make_shared<std::atomic<bool>>(false); }

}  // namespace korvel::oob
