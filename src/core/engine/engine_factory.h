#pragma once

// How a session gets its script engine without the session runtime knowing
// the engine's layer: whoever opens the session hands a factory in with the
// session's parameters, and the runtime thread calls it at start and at
// every reload. The engine keeps handles to the runtime's shared parts, so
// the factory receives the runtime's state.

#include <functional>
#include <memory>

#include "base/error.h"
#include "core/engine/script_engine.h"

namespace korvel::runtime {
struct Inner;
}

namespace korvel::engine {

// Runs on the session's runtime thread. Modules whose imports need the
// network go on loading in the engine's event loop after it returns.
// A failure leaves the session without scripts, saying why.
using ScriptEngineFactory = std::function<Result<std::unique_ptr<ScriptEngine>>(runtime::Inner&)>;

}  // namespace korvel::engine
