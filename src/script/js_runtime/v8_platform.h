#pragma once

namespace korvel::script::js_runtime {

// Initialises V8's process-wide platform once per process; every isolate of
// every session (and the tooling isolates) relies on it. Safe to call
// repeatedly and from any thread.
void ensure_v8_platform();

}  // namespace korvel::script::js_runtime
