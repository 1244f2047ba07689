#pragma once

// The inside of a ScriptRuntime, shared by the files that build it: the
// runtime itself, its module graph, its event loop and its web globals.
// Everything here belongs to the session's runtime thread except where a
// member says otherwise.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <sqlite3.h>
#include <v8.h>

#include "script/js_runtime/source_map.h"

#include "script/js_runtime/script_error.h"
#include "script/js_runtime/script_runtime.h"
#include "script/js_runtime/v8_text.h"
#include "script/js_runtime/watchdog.h"

namespace korvel::script::js_runtime {

// Shared with TerminationHandle, which may outlive the runtime.
struct TerminationState {
  std::mutex mutex;
  v8::Isolate* isolate = nullptr;  // null once the isolate is gone
  std::atomic<bool> terminated{false};
  std::function<void()> listener;  // called outside the mutex
};

struct ModuleRecord {
  std::string url;
  v8::Global<v8::Module> module;
  // Specifier -> resolved URL, filled while the graph is fetched; read back
  // when V8 links the module.
  std::unordered_map<std::string, std::string> resolved;
  v8::Global<v8::Value> json;  // the value of a JSON module
  // A Node built-in: the object whose members are its exports.
  v8::Global<v8::Object> builtin;
  std::vector<std::string> builtin_names;
};

struct Timer {
  std::uint64_t id = 0;
  std::chrono::steady_clock::time_point due;
  std::chrono::milliseconds interval{0};
  bool repeat = false;
  std::uint64_t seq = 0;  // order of timers due at the same moment
  v8::Global<v8::Function> callback;
  std::vector<v8::Global<v8::Value>> args;
};

// Work finished off the runtime thread, waiting for the loop's next turn.
// Shared with the threads that post to it, which may outlive the runtime:
// once closed, posts are dropped.
struct Mailbox {
  std::mutex mutex;
  std::condition_variable ready;
  std::vector<std::function<void(v8::Local<v8::Context>)>> items;
  std::function<void()> wake;
  bool closed = false;
  // False while `items` is empty: the runtime asks after every trigger fire
  // whether work was left, without the lock. Written under the lock.
  std::atomic<bool> has_items{false};

  void post(std::function<void(v8::Local<v8::Context>)> work) {
    std::function<void()> wake_now;
    {
      std::lock_guard lock(mutex);
      if (closed) return;
      items.push_back(std::move(work));
      has_items.store(true, std::memory_order_release);
      wake_now = wake;
    }
    ready.notify_all();
    if (wake_now) wake_now();
  }
};

// A fetch whose request runs on its own thread.
struct InFlightFetch {
  v8::Global<v8::Promise::Resolver> resolver;
  std::shared_ptr<std::atomic<bool>> cancelled;  // read by the request's thread
  std::thread thread;
};

struct GraphLoad;
using RecordAnswer = std::function<void(Result<std::shared_ptr<ModuleRecord>>)>;

struct PendingDynamicImport {
  v8::Global<v8::Promise::Resolver> resolver;
  std::string specifier;
  std::string referrer;
};

struct ScriptRuntime::Impl {
  ScriptRuntimeOptions options;
  PermissionContainer permissions = PermissionContainer::allow_all();
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator;
  v8::Isolate* isolate = nullptr;
  // Set by the near-heap-limit callback (on the runtime's thread, inside an
  // allocation); the isolate is terminating from then on.
  std::atomic<bool> out_of_memory{false};
  v8::Global<v8::Context> context;
  std::unique_ptr<Watchdog> watchdog;
  std::shared_ptr<TerminationState> termination = std::make_shared<TerminationState>();
  OpState op_state;
  std::chrono::steady_clock::time_point time_origin = std::chrono::steady_clock::now();
  int watch_depth = 0;  // stretches of work under way; the outermost one is timed
  int js_depth = 0;     // calls into JavaScript under way; microtasks run after the outermost
  // Nothing has entered the isolate since its microtasks last ran to the
  // end, so none can be queued.
  bool settled = false;
  bool loaded = false;
  // How the fetch of the module set's graph ended; empty while it runs.
  std::optional<Status> set_fetched;
  // The set as it is loaded, without the user modules it left out.
  ModuleSet kept_set;
  std::vector<SkippedModule> skipped_modules;
  std::vector<std::string> evaluated_before_failure;

  // Modules.
  std::unordered_map<std::string, std::shared_ptr<ModuleRecord>> modules;  // by URL, redirects included
  std::unordered_multimap<int, std::shared_ptr<ModuleRecord>> modules_by_hash;
  std::unordered_map<std::string, js_runtime::SourceMap> source_maps;
  std::unordered_map<std::string, std::string> ext_modules;  // specifier -> code
  std::vector<std::pair<std::string, v8::Global<v8::Function>>> ops;
  v8::Global<v8::Function> then_namespace;  // (promise, namespace) => promise.then(() => namespace)
  // (error, call sites) => the stack text, with positions in the module's own
  // source: every error's `stack` is made by it (see web_globals_js.cc).
  v8::Global<v8::Function> format_stack;
  // Modules on their way from the host, with who waits for each.
  std::unordered_map<std::string, std::vector<RecordAnswer>> loading;
  // Dynamic imports whose graph is still loading.
  std::map<std::uint64_t, v8::Global<v8::Promise::Resolver>> import_resolvers;
  std::uint64_t next_import_id = 1;

  // Event loop.
  std::map<std::uint64_t, Timer> timers;
  std::set<std::tuple<std::chrono::steady_clock::time_point, std::uint64_t, std::uint64_t>> timer_queue;
  std::uint64_t next_timer_id = 1;
  std::uint64_t next_timer_seq = 0;
  std::vector<PendingDynamicImport> dynamic_imports;
  std::vector<std::pair<v8::Global<v8::Promise>, v8::Global<v8::Value>>> rejections;
  std::vector<Error> uncaught;

  // Work posted from other threads, and operations still running there.
  std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
  std::atomic<int> ops_in_flight{0};
  std::map<std::uint64_t, InFlightFetch> fetches;
  std::uint64_t next_fetch_id = 1;

  // Web storage, opened on first use.
  std::filesystem::path webstorage_dir;
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> web_storage{nullptr, sqlite3_close};

  static Impl& of(v8::Isolate* isolate) { return *static_cast<Impl*>(isolate->GetData(0)); }

  // Exceptions.
  Error exception_error(v8::Local<v8::Context> context, v8::Local<v8::Value> exception,
                        v8::Local<v8::Message> message, bool in_promise, std::string_view fallback_file = {});
  Error caught_error(v8::Local<v8::Context> context, v8::TryCatch& try_catch);
  void map_frames(JsException& exception) const;

  // Modules (module_graph.cc).
  Result<std::shared_ptr<ModuleRecord>> compile_module(v8::Local<v8::Context> context, const std::string& url,
                                                       ModuleKind kind, const std::string& code);
  Result<std::string> resolve(std::string_view specifier, std::string_view referrer, ResolutionKind kind);
  Result<std::shared_ptr<ModuleRecord>> fetch(v8::Local<v8::Context> context, const std::string& url,
                                              std::optional<std::string_view> referrer);
  // The same without waiting: `done` runs at once, or at a later turn when
  // the host fetches the module over the network.
  void resolve_async(const std::string& specifier, const std::string& referrer, ResolutionKind kind,
                     Answer<std::string> done);
  void fetch_async(const std::string& url, const std::string& referrer, RecordAnswer done);
  // Fetches and compiles every module the one at `root_url` (already
  // compiled) needs, fetches that do not depend on each other at once. With
  // `name_imports` a failure says which import failed, in which module.
  void load_graph(const std::string& root_url, std::function<void(Status)> done, bool name_imports = false);
  // Fetches the graph of each of the set's user modules; those whose imports
  // fail, or that name a package they cannot have, leave `kept_set` for
  // `skipped_modules`.
  void fetch_user_modules(std::function<void(Status)> done);
  void fetch_set_root(std::function<void(Status)> done);
  // The same, running the posted work until the graph is in.
  Status fetch_graph(v8::Local<v8::Context> context, const std::shared_ptr<ModuleRecord>& root);
  // Work of other threads posted to this runtime's next turn.
  PostToRuntime poster();
  // Runs the posted work until `finished`, for a load that must end before
  // the call that started it returns; an error when the runtime is ended.
  Status pump_until(const std::function<bool()>& finished);
  Result<std::shared_ptr<ModuleRecord>> register_loaded(v8::Local<v8::Context> context, const std::string& url,
                                                        LoadedModule loaded);
  void settle_import(std::uint64_t id, const Status& outcome, const std::string& url);
  Status instantiate(v8::Local<v8::Context> context, v8::Local<v8::Module> module);
  std::shared_ptr<ModuleRecord> record_of(v8::Local<v8::Module> module) const;
  Status evaluate_extension_entry(v8::Local<v8::Context> context, const std::string& specifier);
  void run_dynamic_imports(v8::Local<v8::Context> context);
  void install_module_callbacks();

  // Event loop (event_loop.cc).
  void microtask_checkpoint();
  // A checkpoint under the call limit when no other stretch of work is timed;
  // running over the limit is recorded as an uncaught error.
  void timed_checkpoint();
  std::optional<Error> take_uncaught(v8::Local<v8::Context> context);
  Result<LoopState> turn(v8::Local<v8::Context> context);
  bool has_pending_work();
  // Whether a turn now would find nothing to run.
  bool nothing_to_turn();
  std::uint64_t add_timer(v8::Local<v8::Function> callback, double delay_ms, bool repeat,
                          std::vector<v8::Global<v8::Value>> args);
  void clear_timer(std::uint64_t id);
  void wait_for_work(std::chrono::steady_clock::time_point until);

  // After the heap limit: the timers, imports and posted work dropped, so
  // the loop has nothing left to run.
  void drop_work();

  // Calls under the watchdog.
  Result<v8::Local<v8::Value>> guarded(v8::Local<v8::Context> context,
                                       const std::function<v8::MaybeLocal<v8::Value>()>& run);

  // Cancels every request still running and waits for its thread (fetch.cc).
  void stop_fetches();

  // Web globals (web_globals.cc).
  Status install_web_globals(v8::Local<v8::Context> context);
  Status install_long_text_guards(v8::Local<v8::Context> context);

  // Node built-ins (node_builtins.cc), made on first use.
  v8::Global<v8::Object> node_layer;
  bool is_node_builtin_url(std::string_view url) const;
  std::optional<Result<std::shared_ptr<ModuleRecord>>> node_builtin_module(v8::Local<v8::Context> context,
                                                                           const std::string& url);
  Result<v8::Local<v8::Object>> node_builtins(v8::Local<v8::Context> context);
};

// The natives of fetch() and of localStorage, set on the `core` object.
void install_fetch_natives(v8::Local<v8::Context> context, v8::Local<v8::Object> core);
void install_web_storage_natives(v8::Local<v8::Context> context, v8::Local<v8::Object> core);

// Small helpers.
// For results V8 insists on returning where failure needs no handling of its
// own: a pending exception or termination is seen by the caller's TryCatch.
template <class T>
inline void discard(v8::Maybe<T>) {}

std::string to_std_string(v8::Isolate* isolate, v8::Local<v8::Value> value);

}  // namespace korvel::script::js_runtime
