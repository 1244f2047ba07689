#pragma once

// The handle to the session's map that the isolates' builders pass along;
// only the files that reach into the map include `core/ops/script_mapper.h`.

#include <memory>

namespace korvel::ops {

struct ScriptMapper;

using SharedScriptMapper = std::shared_ptr<const ScriptMapper>;

}  // namespace korvel::ops
