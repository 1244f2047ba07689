#pragma once

// One isolate of a session's script engine: its runtime and what the engine
// keeps beside it. The builder makes it; the engine runs it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <v8.h>

#include "core/session_engine/isolate_setup.h"
#include "core/session_engine/matches_object.h"
#include "script/inspector/script_inspector.h"
#include "script/js_runtime/script_runtime.h"

namespace korvel::session_engine {

struct EngineIsolate {
  std::unique_ptr<script::js_runtime::ScriptRuntime> runtime;
  // Goes before the runtime (members are destroyed last first).
  std::unique_ptr<script::inspector::ScriptInspector> inspector;
  // The inline bodies, compiled once and bound to the isolate's context.
  std::vector<v8::Global<v8::Script>> scripts;
  // Each body's compiled source and name, for the forms that assign
  // "matches" themselves (see `MatchesObjects::body`).
  struct BodySource {
    std::string code;
    std::string name;
    // False for a body that can see no `matches`: it runs without one.
    bool reads_matches = true;
  };
  std::vector<BodySource> sources;
  MatchesObjects matches;
  SharedFunctionList functions;
  std::uint64_t instance = 0;
  // Polled when its next timer is due, even if nothing woke it.
  std::optional<std::chrono::steady_clock::time_point> timer;
};

}  // namespace korvel::session_engine
