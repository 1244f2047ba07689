#pragma once

// Builds the isolates of one session's script engine from its plan: the
// main isolate with the user's modules and the trusted packages, then one
// sandboxed isolate per other enabled package, each with its options,
// extensions, permissions, module host and termination, telling the user
// what loaded and what did not. One builder builds one engine, once, on the
// session's runtime thread.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/package_plan/isolate_plan.h"
#include "core/package_plan/korvel_package_provider.h"
#include "core/package_plan/sandbox.h"
#include "core/session_engine/engine_isolate.h"
#include "core/session_engine/session_script_engine.h"
#include "script/modules/consumer_module.h"
#include "script/modules/package_provider.h"

namespace korvel::session_engine {

class IsolateBuilder {
 public:
  // Takes each isolate as soon as it is made, before its modules load, so
  // the session can call it while they are fetched.
  using Take = std::function<void(IsolateId, std::unique_ptr<EngineIsolate>)>;
  // Gives back an isolate taken earlier whose modules did not load.
  using Drop = std::function<void(const IsolateId&)>;

  IsolateBuilder(const EngineInputs& in, std::filesystem::path server_dir, EngineCells cells, Take take, Drop drop);

  // Builds every isolate it can, one after the other; a package that cannot
  // load is skipped with a notice. An isolate whose module set waits for
  // the network holds the build there, with `waiting()` true, while the
  // session goes on; `resume()` carries on once its graph is in. Errors:
  // the main isolate cannot be created.
  [[nodiscard]] Status start(package_plan::IsolatePlan plan);
  // Whether the module set being loaded still waits for its imports.
  bool waiting() const;
  // Goes on from where the build waited; the errors of `start`.
  [[nodiscard]] Status resume();
  bool finished() const { return finished_; }
  // Once finished: the lease of the sandbox folders of the packages that
  // run; the folders of packages that no longer run are deleted.
  package_plan::LiveSandboxes::Lease take_lease() { return std::move(lease_); }

 private:
  void admit_declared_handles();
  void open_providers();
  void solve_trusted();
  std::vector<std::string> missing_params(std::string_view specifier,
                                          const std::vector<script::package::PackageParameter>& params) const;
  std::set<script::package::PackageKey> unset_required_params(const package_plan::KorvelPackageProvider& provider);
  void resolve_trusted();
  [[nodiscard]] Result<std::unique_ptr<EngineIsolate>> create_main();
  // Takes the isolate and starts loading `set` into it.
  void load(IsolateId id, std::unique_ptr<EngineIsolate> isolate, script::js_runtime::ModuleSet set);
  // Runs the build on until it waits or ends.
  Status advance();
  Status main_loaded(Result<script::js_runtime::LoadReport> report,
                     const std::vector<script::js_runtime::SkippedModule>& skipped);
  void finish();
  Status start_inspector(EngineIsolate& main);
  void build_package(const std::string& specifier);
  void package_loaded(Result<script::js_runtime::LoadReport> report);
  bool settle_version(package_plan::KorvelPackageProvider& provider, const std::string& specifier,
                      const std::string& name, const script::package::PackagePermissions& consented, bool local);
  script::package::PackagePermissions package_grant(const std::string& name, const script::package::PackagePermissions& consented,
                                           bool local) const;
  script::js_runtime::ScriptRuntimeOptions package_options(const script::package::ResolvedPackage& package,
                                               const script::package::PackagePermissions& grant,
                                               const std::filesystem::path& data_dir,
                                               std::shared_ptr<package_plan::KorvelPackageProvider> provider) const;
  void drop_own_actions(const IsolateId& id);
  void stumble_notices(script::modules::PackageProvider& provider, const IsolateId& isolate);
  void version_notes();
  package_plan::LiveSandboxes::Lease lease_sandboxes();
  std::filesystem::path jsr_cache_dir() const;
  void notice(std::string_view text) const;
  void failure_notice(std::string_view text) const;
  // Hands the runtime's termination to the session before any of its code
  // runs, a module's top level included.
  void enter_termination(script::js_runtime::ScriptRuntime& runtime);
  void take(IsolateId id, std::unique_ptr<EngineIsolate> isolate);

  const EngineInputs& in_;
  std::filesystem::path server_dir_;
  EngineCells cells_;
  Take take_;
  Drop drop_;

  // The isolate whose module set is loading, taken already; null between.
  script::js_runtime::ScriptRuntime* loading_ = nullptr;
  IsolateId loading_id_ = IsolateId::main();
  script::js_runtime::ModuleSet loading_set_;
  std::optional<Error> refused_;  // the set could not start loading
  // What the package being loaded needs once its modules are in.
  struct PackageLoad {
    std::string name;
    std::shared_ptr<package_plan::KorvelPackageProvider> provider;
    bool own = false;
  };
  std::optional<PackageLoad> package_;
  std::optional<package_plan::SharedPackageLock> lock_;
  std::size_t next_package_ = 0;
  // The user modules that had run when the main set failed to evaluate.
  std::vector<std::string> evaluated_;
  bool main_done_ = false;
  bool finished_ = false;
  package_plan::LiveSandboxes::Lease lease_;

  package_plan::IsolatePlan plan_;
  // Folded keys of the planned packages that declare interop handles.
  std::set<script::package::PackageKey> declaring_;
  std::shared_ptr<const script::modules::ProducerHandles> producer_handles_;
  std::shared_ptr<package_plan::KorvelPackageProvider> shared_provider_;
  std::shared_ptr<package_plan::KorvelPackageProvider> main_provider_;
  // The sandboxed packages' own providers, for their version notes.
  std::vector<std::shared_ptr<package_plan::KorvelPackageProvider>> own_providers_;
  std::size_t module_count_ = 0;
  std::vector<std::string> labels_;
  // The package isolates handed over, each once.
  std::vector<IsolateId> running_;
};

}  // namespace korvel::session_engine
