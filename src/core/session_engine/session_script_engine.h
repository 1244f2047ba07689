#pragma once

// The script engine of one session: a main isolate with the user's modules
// and the trusted packages, and one sandboxed isolate per other enabled
// package, each a ScriptRuntime of its own. Built, used and dropped on the
// session's runtime thread; only the isolates' wakers reach it from other
// threads, through the ready set.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "base/error.h"
#include "core/config/home.h"
#include "core/engine/script_engine.h"
#include "core/package_plan/isolate_plan.h"
#include "core/package_plan/korvel_package_provider.h"
#include "core/package_plan/sandbox.h"
#include "core/session_engine/isolate_setup.h"
#include "core/session/pending_actions.h"
#include "core/session/session_id.h"
#include "script/modules/transpiler.h"
#include "script/js_runtime/script_runtime.h"

namespace korvel::store {
class RuntimeCatalogue;
}
namespace korvel::ops {
struct ParamSource;
}
namespace korvel::script::inspector {
class ScriptInspector;
}

namespace korvel::session_engine {

struct EngineIsolate;
class IsolateBuilder;

inline constexpr std::string_view kEngineLogTarget = "korvel_core::session::runtime::script_engine";

// Supplies the package provider of each isolate in place of the registry's,
// as it comes: the engine neither solves nor caps through it.
class PackageProviderHook {
 public:
  virtual ~PackageProviderHook() = default;
  virtual std::shared_ptr<package_plan::KorvelPackageProvider> main_provider() = 0;
  virtual std::shared_ptr<package_plan::KorvelPackageProvider> package_provider(const script::package::PackageKey& key) = 0;
};

struct EngineInputs {
  session::SessionId session_id = 0;
  std::optional<config::Home> home;  // required
  std::string server;
  // A session notice: one or more lines in the main pane.
  std::function<void(std::string_view)> notice;
  // Shows now what the scripts queued to echo (and takes it off the queue),
  // so that a load failure's notice follows what the failing script showed
  // before it failed; absent: nothing to show.
  std::function<void()> show_queued_echoes;
  // Called from any thread when an isolate has work; the runtime then polls.
  std::function<void()> wake;
  // The runtime's own-action queue: a package that fails to load takes its
  // queued automation actions with it.
  session::SharedPendingActions own_actions;
  std::shared_ptr<store::RuntimeCatalogue> catalogue;
  std::shared_ptr<IsolateSetup> setup;              // absent: bare isolates
  // Without either, no sandboxed package can load.
  std::shared_ptr<PackageProviderHook> providers;
  std::shared_ptr<package_plan::PackageBackend> backend;  // the package registry
  // Where required package parameters are looked up; absent: the home's.
  std::shared_ptr<const ops::ParamSource> params;
  std::shared_ptr<script::modules::Transpiler> transpiler;
  script::js_runtime::ScriptTimeLimits limits;
  package_plan::PlanServices plan_services;
  // Where each isolate's termination goes as it is made, so the session's
  // shutdown can end a script that never returns; absent: nowhere.
  std::shared_ptr<engine::ScriptTermination> termination;
  // Called from a watchdog's thread when an isolate's script goes on
  // running after it was ended; absent: only logged.
  std::function<void()> unresponsive;
};

class SessionScriptEngine final : public engine::ScriptEngine {
 public:
  // Builds every isolate it can; a package that cannot load is skipped with
  // a notice. Errors: the home directory cannot be used, or the main
  // isolate cannot be created ("Failed to create JS runtime" around the
  // cause, an inspector endpoint that cannot open among them).
  [[nodiscard]] static Result<std::unique_ptr<SessionScriptEngine>> create(EngineInputs inputs);
  ~SessionScriptEngine() override;

  engine::EventLoopPoll poll_event_loop() override;
  std::optional<std::chrono::steady_clock::time_point> next_timer_deadline() const override;
  bool has_ready_work() const override;
  void idle() override;
  bool functions_to_release() const override;
  void release_functions(const std::vector<std::pair<IsolateId, std::uint64_t>>& kept) override;
  void set_current_line(std::weak_ptr<const lines::StyledLine> line) override;
  bool has_event_subscribers(std::string_view event) const override;
  std::vector<session::RuntimeAction> host_emit(std::string_view event, std::string_view json) override;
  Result<std::uint64_t> add_script(const IsolateId& isolate, const engine::InlineScript& script) override;
  bool script_reads_captures(const IsolateId& isolate, std::uint64_t script) const override;
  Result<session::ActionResult> run_script(automation::Manager& manager, const IsolateId& isolate,
                                           std::uint64_t script, const session::CaptureList* captures,
                                           std::uint32_t depth) override;
  Result<session::ActionResult> call_javascript_function(automation::Manager& manager, const IsolateId& isolate,
                                                         std::uint64_t function, const session::CaptureList* captures,
                                                         std::uint32_t depth) override;
  Result<session::ActionResult> execute_javascript_function(const IsolateId& isolate,
                                                            const session::ScriptFunctionHandle& callback,
                                                            std::uint64_t instance,
                                                            const std::vector<std::string>& args) override;
  Result<session::ActionResult> invoke_link_callback(const IsolateId& isolate, std::uint64_t instance,
                                                     std::uint64_t callback, bool shift, bool ctrl,
                                                     bool alt) override;
  void set_is_captured(const IsolateId& isolate, bool captured) override;
  bool get_is_captured(const IsolateId& isolate) const override;

  void mark_isolate_ready(const IsolateId& isolate);

  // Engine state the session and its tests read.
  const SharedEventSubscribers& event_subscribers() const { return cells_.subscribers; }
  std::vector<IsolateId> isolate_ids() const;
  std::optional<std::uint64_t> instance_of(const IsolateId& isolate) const;
  script::js_runtime::ScriptRuntime* runtime_of(const IsolateId& isolate);
  std::optional<boost::asio::ip::tcp::endpoint> inspector_address() const;

  struct Shared;

 private:
  explicit SessionScriptEngine(EngineInputs inputs);
  EngineIsolate* find(const IsolateId& isolate) const;
  void mark_if_busy(const IsolateId& id, const EngineIsolate& isolate);
  // Takes an isolate the builder made, its wakes going to the ready set; one
  // it replaces is dropped.
  void insert(IsolateId id, std::unique_ptr<EngineIsolate> isolate);
  void remove(const IsolateId& id);
  static void release(EngineIsolate& isolate);
  void settle_build();
  void resume_build();

  EngineInputs in_;
  std::filesystem::path server_dir_;
  EngineCells cells_;
  std::shared_ptr<Shared> shared_;
  struct IdHash {
    std::size_t operator()(const IsolateId& id) const { return id.hash(); }
  };
  std::unordered_map<IsolateId, std::unique_ptr<EngineIsolate>, IdHash> isolates_;
  EngineIsolate* main_ = nullptr;  // the main isolate's entry, or null
  // How many isolates have a timer set: with none, a poll looks at no isolate.
  std::size_t timed_isolates_ = 0;
  // At the last look for functions to let go: how many numbers had been
  // handed out, and how many of them were kept.
  struct FunctionsLookedAt {
    std::size_t handed_out = 0;
    std::size_t kept = 0;
  };
  FunctionsLookedAt functions_;
  static constexpr std::size_t kFunctionsBeforeALook = 32;
  std::vector<IsolateId> polling_;
  std::map<std::string, std::array<std::string, 4>, std::less<>> event_keys_;
  package_plan::LiveSandboxes::Lease lease_;
  // Until every isolate is built: a module set's imports may still be on
  // their way while the session runs.
  std::unique_ptr<IsolateBuilder> builder_;
};

}  // namespace korvel::session_engine
