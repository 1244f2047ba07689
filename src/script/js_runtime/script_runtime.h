#pragma once

// One JavaScript runtime of a session: its own V8 isolate and context, the
// extensions it was built with, its module graph and its event loop. It
// lives on the session's runtime thread and enters its isolate only around
// work done there; only `terminate` may be called from another thread.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <v8.h>

#include "base/error.h"
#include "script/js_runtime/extension.h"
#include "script/js_runtime/load_report.h"
#include "script/js_runtime/module_host.h"
#include "script/js_runtime/permissions.h"
#include "script/js_runtime/script_limits.h"

namespace korvel::script::js_runtime {

struct ScriptRuntimeOptions {
  std::vector<Extension> extensions;  // installed in order
  std::filesystem::path data_dir;     // created (0700) when missing
  std::optional<std::filesystem::path> webstorage_dir;  // absent: <data_dir>/webstorage
  // Resolves and loads every module that is not an extension's. Absent: only
  // `ext:` modules load.
  std::shared_ptr<ModuleHost> module_host;
  // Asked by the load report; absent: no package info.
  std::shared_ptr<const ResolvedPackageLookup> package_provider;
  // Absent: every kind granted (the main isolate runs the user's own code).
  std::optional<PermissionContainer> permissions;
  ScriptTimeLimits limits;
  ScriptMemoryLimits memory;
  // How long a call the watchdog ended may go on before it is reported as
  // unresponsive (a builtin V8 cannot interrupt).
  std::chrono::milliseconds unresponsive_after{3000};
};

// What one turn of the event loop left behind.
enum class LoopState {
  Pending,  // timers or operations still pending
  Idle,     // nothing left to do
};

// Ends a runtime's JavaScript from any thread; the session's shutdown uses
// it so an endless loop cannot hold the thread. Safe after the runtime is
// gone.
class TerminationHandle {
 public:
  virtual ~TerminationHandle() = default;
  virtual void terminate() = 0;
};

class ScriptRuntime {
 public:
  // Errors: "failed to create script data dir {}", "failed to create script
  // webstorage dir {}", "failed to create script cache dir {}", each with
  // the system's error as cause; an extension's entry module that fails.
  [[nodiscard]] static Result<std::unique_ptr<ScriptRuntime>> create(ScriptRuntimeOptions options);
  ~ScriptRuntime();
  ScriptRuntime(const ScriptRuntime&) = delete;
  ScriptRuntime& operator=(const ScriptRuntime&) = delete;

  // Loads, links and evaluates the set through one synthetic main module,
  // running the event loop while a top-level await is pending. Called once.
  // Errors: "failed to load korvel module set" (nothing evaluated), "failed
  // to evaluate korvel module set", each with the cause chained; an error of
  // the event loop unchanged.
  [[nodiscard]] Result<LoadReport> load_modules(const ModuleSet& set);
  // The same in two steps, so the runtime's thread goes on while the set's
  // imports come over the network: `start_loading` begins fetching the
  // graph, whose answers are taken at the event loop's turns, and runs
  // `fetched` on this thread once it is in (before returning when nothing
  // had to wait); `finish_loading` then links and evaluates it, with the
  // errors of `load_modules`. The fetch counts as work in flight. Errors of
  // `start_loading`: the set was already loaded.
  [[nodiscard]] Status start_loading(const ModuleSet& set, std::function<void()> fetched);
  // Whether the graph of the set being loaded is in.
  bool module_set_fetched() const;
  [[nodiscard]] Result<LoadReport> finish_loading(const ModuleSet& set);
  // The user modules the set left out, once it is fetched: each has an
  // import that failed (or names a package that cannot be had here), and
  // fails alone while the rest load.
  const std::vector<SkippedModule>& skipped_modules() const;
  // After "failed to evaluate korvel module set": the URLs of the set's user
  // modules that had run to their end, whose effects stay.
  const std::vector<std::string>& evaluated_before_failure() const;

  // Runs due timers, completed operations and dynamic imports, then a
  // microtask checkpoint. The error is the first uncaught exception or
  // unhandled rejection of the turn; the rest of the work stays queued.
  [[nodiscard]] Result<LoopState> poll_event_loop();
  // Whether a poll now would find nothing to run, report or wait for: the
  // last call settled its microtasks and left no error, timer, import,
  // operation or posted work behind.
  bool at_rest() const;
  // When the loop next has work: the next timer's deadline, or now when a
  // dynamic import waits. The session's idle wait sleeps until then, or
  // until the wake handler runs.
  std::optional<std::chrono::steady_clock::time_point> next_timer_deadline() const;
  // Called from any thread when work completes off the runtime thread; the
  // session then polls the loop on its own thread.
  void set_wake_handler(std::function<void()> wake);
  // Queues `work` to run on the next poll; callable from any thread.
  void post_completion(std::function<void(v8::Local<v8::Context>)> work);

  // Scopes for work in the isolate: the isolate entered, a handle scope and
  // the context entered.
  //
  // Entering an isolate takes a lock and an allocation in V8, so a thread
  // keeps the isolate of its last outermost scope entered, when nothing else
  // was entered beneath it, until a scope of another isolate needs the
  // thread, `leave_kept_isolate` is called, the runtime ends or the thread
  // does. A thread that goes idle leaves it.
  class Scope {
   public:
    explicit Scope(ScriptRuntime& runtime);
    v8::Isolate* isolate() const { return isolate_; }
    v8::Local<v8::Context> context() const { return context_; }

   private:
    class Entry {
     public:
      explicit Entry(v8::Isolate* isolate);
      ~Entry();
      Entry(const Entry&) = delete;
      Entry& operator=(const Entry&) = delete;

     private:
      v8::Isolate* isolate_;
      bool entered_ = false;
      bool keepable_ = false;  // entered with nothing beneath it
    };

    v8::Isolate* isolate_;
    Entry entry_;
    v8::HandleScope handle_scope_;
    v8::Local<v8::Context> context_;
    v8::Context::Scope context_scope_;
  };

  // Calls `function` under the call time limit and runs a microtask
  // checkpoint after it. A throw comes back as an error whose detail is the
  // exception; the time limit as "script call ran longer than {} ms and was
  // stopped".
  // Leaves the isolate the calling thread keeps entered after its last
  // scope, if it has one and nothing entered since sits above it.
  static void leave_kept_isolate();

  [[nodiscard]] Result<v8::Local<v8::Value>> call(Scope& scope, v8::Local<v8::Function> function,
                                                  v8::Local<v8::Value> receiver,
                                                  std::span<v8::Local<v8::Value>> args);
  // Runs a classic script compiled earlier and bound to this runtime's
  // context, as `call` runs a function; the value is its completion value.
  [[nodiscard]] Result<v8::Local<v8::Value>> run(Scope& scope, v8::Local<v8::Script> script);
  // Compiles and runs a classic script under the call time limit.
  [[nodiscard]] Result<v8::Local<v8::Value>> evaluate(Scope& scope, std::string_view code,
                                                      std::string_view name);

  // Error positions in the script named `name` are mapped back through this
  // JSON source map from now on; a map that does not read is ignored.
  void add_source_map(const std::string& name, std::string_view json);
  // The script of that name runs as written: positions in it are its own.
  void drop_source_map(const std::string& name);

  std::shared_ptr<TerminationHandle> termination_handle() const;
  // Runs `listener` on the terminating thread when the runtime is ended, so
  // a wait outside JavaScript (a debugger holding the runtime paused) ends
  // too. One listener; a later one replaces it.
  void set_termination_listener(std::function<void()> listener);
  bool terminated() const;
  // Whether the runtime reached its heap limit and was ended for good.
  bool out_of_memory() const;
  // Runs `handler` on the watchdog's thread, once a stretch, when JavaScript
  // the watchdog ended is still running `unresponsive_after` later: the
  // runtime's thread is stuck and will not take work for a long while.
  void set_unresponsive_handler(std::function<void()> handler);

  // A debugger that holds the runtime paused inside a call stops the call's
  // time limit while it is paused; the limit starts again in full on resume.
  // Runtime thread only.
  void pause_time_limit();
  void resume_time_limit();
  v8::Isolate* isolate() const;
  OpState& op_state();
  const PermissionContainer& permissions() const;

  struct Impl;

 private:
  explicit ScriptRuntime(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Drops the process's compiled code of the runtime's own scripts, so the
// next runtime is built as the first one was; for measurements.
void forget_script_code_cache();

// The text shown when the watchdog ends a call or a load.
std::string call_timeout_text(std::chrono::milliseconds limit);
std::string loading_timeout_text(std::chrono::milliseconds limit);
// The text of the call that reached the heap limit, and of every later one.
std::string out_of_memory_text(std::size_t heap_limit);
std::string stopped_for_memory_text(std::size_t heap_limit);

}  // namespace korvel::script::js_runtime
