#pragma once

// The factory that sessions hand to their runtime thread: it builds a
// SessionScriptEngine from the runtime's state, with notices going out
// through the runtime's own ordered output (so the lines are counted as the
// main pane receives them, with the same back-pressure as game output) and
// isolate wake-ups turned into a wake of the runtime loop.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cloud/api/credential_source.h"
#include "core/engine/engine_factory.h"
#include "core/ops/script_mapper_handle.h"
#include "core/package_plan/plan_services.h"
#include "script/js_runtime/script_limits.h"

namespace korvel::config {
class Home;
}
namespace korvel::package_plan {
class PackageBackend;
}
namespace korvel::runtime {
struct Inner;
}
namespace korvel::script::js_runtime {
struct Extension;
}
namespace korvel::script::modules {
class Transpiler;
}

namespace korvel::session_engine {

class IsolateSetup;
class PackageProviderHook;

struct EngineServices {
  // Absent: the program's host operations (korvel_ops and the mapper's),
  // with the session's shared parts in their op state.
  std::shared_ptr<IsolateSetup> setup;
  std::shared_ptr<PackageProviderHook> providers;
  std::shared_ptr<package_plan::PackageBackend> backend;  // absent with no providers: no package backend
  std::shared_ptr<script::modules::Transpiler> transpiler;
  script::js_runtime::ScriptTimeLimits limits;
  package_plan::PlanServices plan_services;
  // The session's widgets extension, one for every isolate the program's
  // host operations are built for; absent: none.
  std::function<std::vector<script::js_runtime::Extension>()> widgets;
  // The session's map, handed to every isolate; null: the session has none.
  ops::SharedScriptMapper mapper;
};

engine::ScriptEngineFactory make_session_engine_factory(EngineServices services);

// The factory of the program's sessions: the program's host operations, the
// shared TypeScript transpiler (its code cache under the home's caches), the
// package registry at `registry_url`, reached with the application's shared
// `credentials` while signed in, and the extensions `widgets` makes for
// each isolate.
engine::ScriptEngineFactory program_engine_factory(
    const config::Home& home, std::string registry_url, cloud::api::CredentialSource credentials,
    std::function<std::vector<script::js_runtime::Extension>()> widgets = {}, ops::SharedScriptMapper mapper = nullptr);

// The program's host operations for the isolates of one session: what the
// runtime shares is handed to every isolate's op state.
std::shared_ptr<IsolateSetup> korvel_isolate_setup(runtime::Inner& inner,
                                                   std::function<std::vector<script::js_runtime::Extension>()> widgets = {},
                                                   ops::SharedScriptMapper mapper = nullptr);

}  // namespace korvel::session_engine
