/*
 * Builds and runs the script isolates of one session: a main isolate for the user's modules and
 * trusted packages, and one isolate for each sandboxed package that loads. create() resolves the
 * home folder, plans the isolates and has build() fill the map; a failing package costs a notice,
 * while a main isolate that cannot be created fails the whole engine. Calls then find an isolate
 * by id, enter its runtime and turn the script's result into an action result. Work left over is
 * driven by poll_event_loop(), fed by a ready list that wakers on other threads also fill. The
 * destructor must release V8 handles before their runtimes.
 */
#include "core/scripting/engine/session_script_engine.h"

#include <cstdlib>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/log.h"
#include "core/automation/manager.h"
#include "core/config/settings.h"
#include "core/packages/lock.h"
#include "core/packages/version_floor.h"
#include "core/scripting/engine/matches_object.h"
#include "core/scripting/param_source.h"
#include "core/runtime/inspector_address.h"
#include "core/store/runtime_catalogue.h"
#include "script/inspector/script_inspector.h"
#include "script/modules/script_module_loader.h"
#include "script/package/package_names.h"
#include "script/runtime/script_error.h"

namespace korvel::scripting {

using runtime::ActionResult;
using runtime::RuntimeAction;

namespace {

// The logger is made at the first call and kept for the life of the process; initialising a static
// local is thread-safe in C++.
const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger(std::string(kEngineLogTarget));
  return l;
}

// getenv needs a terminated string. The view is made from a literal, so its data() has the
// terminating null that a view in general does not promise.
constexpr std::string_view kInspectorVariable = "KORVEL_SCRIPT_INSPECTOR";
// Inline bodies resolve free names against the user API object first; the
// body starts on the second line.
constexpr std::string_view kWrapperHead = "with (globalThis.__korvel_user_api) {\n";
// The newline matters: a body that ends in a line comment, such as "go() // north", would
// otherwise swallow the closing brace and fail to compile.
constexpr std::string_view kWrapperTail = "\n}";

std::string address_text(const boost::asio::ip::tcp::endpoint& at) {
  return fmt::format("{}:{}", at.address().to_string(), at.port());
}

template <class T>
void ignore(v8::Maybe<T>) {}  // a failed define leaves an exception the caller's TryCatch sees

// Maps the script layer's enum to the catalogue's own. The switch has no default, so a compiler
// can warn when a kind is added; the return after it serves a value outside the enumerators.
runtime::InteropKind catalogue_kind(script::InteropKind kind) {
  switch (kind) {
    case script::InteropKind::State: return runtime::InteropKind::State;
    case script::InteropKind::Event: return runtime::InteropKind::Event;
    case script::InteropKind::Procedure: return runtime::InteropKind::Procedure;
  }
  return runtime::InteropKind::State;
}

// The package part of a specifier, for notices; the text itself when it is
// no package specifier.
std::string package_name(std::string_view specifier) {
  auto parsed = script::KorvelSpecifier::parse(specifier);
  return parsed ? parsed->package : std::string(specifier);
}

// A script exception as `String(exception)` gives it.
std::string exception_text(const Error& error) {
  // Two shapes of exception are told apart. With both a name and a message, "TypeError" and "x is
  // not a function" join as "TypeError: x is not a function", and an empty message leaves the name
  // alone. A thrown plain value lacks these, so the engine's own message text is used.
  if (const auto* js = error.find_detail<script::JsException>()) {
    if (js->name && js->message) return js->message->empty() ? *js->name : *js->name + ": " + *js->message;
    std::string_view text = js->exception_message;
    // Nine is the length of "Uncaught " with its space, so "Uncaught 42" becomes "42".
    if (text.starts_with("Uncaught ")) text.remove_prefix(9);
    return std::string(text);
  }
  return error.full();
}

// The variable counts by being present, even with an empty value, and then the settings are not
// loaded at all.
bool wanted_inspector(const config::Home& home) {
  if (std::getenv(kInspectorVariable.data()) != nullptr) return true;
  return config::load_settings(home).advanced_scripting_features;
}

// The isolate an automation action belongs to, for the kinds a failed
// package load takes with it.
const IsolateId* automation_isolate(const RuntimeAction& action) {
  // Stays null for the action kinds not tried below, which the caller then leaves in its list. The
  // pointer leads into the action itself, so it must not be kept after the action is moved or
  // erased.
  const IsolateId* found = nullptr;
  auto take = [&]<class T>() {
    if (const auto* a = action.get_if<T>()) found = &a->isolate;
  };
  take.template operator()<RuntimeAction::RunScript>();
  take.template operator()<RuntimeAction::ExecuteJsFunction>();
  take.template operator()<RuntimeAction::CallJsFunction>();
  take.template operator()<RuntimeAction::AddHotkey>();
  take.template operator()<RuntimeAction::RemoveHotkey>();
  take.template operator()<RuntimeAction::AddAlias>();
  take.template operator()<RuntimeAction::AddJsFunctionAlias>();
  take.template operator()<RuntimeAction::AddTrigger>();
  take.template operator()<RuntimeAction::AddJsFunctionTrigger>();
  take.template operator()<RuntimeAction::SetAliasEnabled>();
  take.template operator()<RuntimeAction::SetTriggerEnabled>();
  take.template operator()<RuntimeAction::RemoveAlias>();
  take.template operator()<RuntimeAction::RemoveTrigger>();
  return found;
}

// The package a sandboxed isolate was built for, as its load report asks.
class ResolvedOne final : public script::ResolvedPackageLookup {
 public:
  explicit ResolvedOne(const script::ResolvedPackage& package)
      : key_(package.key()), info_{package.version, package.integrity, {}, {}, {}} {}
  // Answers for the one key it was built with. Another key, such as that of a package this one
  // imports, gives nullopt.
  std::optional<script::LoadedPackageInfo> get_resolved(const script::PackageKey& key) const override {
    if (key == key_) return info_;
    return std::nullopt;
  }

 private:
  script::PackageKey key_;
  script::LoadedPackageInfo info_;
};

}  // namespace

// The parts that isolates' wakers reach from other threads. The ready set
// and the wake flag have their own locks; nothing holds both.
struct SessionScriptEngine::Shared {
  // Guards the ready list alone. Wakers take it from other threads, so it should be held just for
  // the list operation and never while a script runs.
  std::mutex ready_mutex;
  std::vector<IsolateId> ready;  // each id once
  // True from the first wake-up until the next poll begins. The poll clears it before it takes the
  // marked ids, so a later wake-up posts again.
  std::atomic<bool> wake_posted{false};
  // Set with each mark, so a poll with nothing ready takes no lock.
  std::atomic<bool> any_ready{false};
  // Set in the constructor before an isolate can hold a waker, and not written afterwards, which
  // is why other threads may read it without a lock. It may be empty; then marks simply wait for
  // the next poll.
  std::function<void()> wake;

  // Puts an isolate on the list for the next poll but does not cause that poll. Wakers on other
  // threads call wake_parent() afterwards; code that already runs in the session's turn calls this
  // alone.
  void mark(const IsolateId& id) {
    std::lock_guard lock(ready_mutex);
    if (std::find(ready.begin(), ready.end(), id) == ready.end()) ready.push_back(id);
    // Stored after the id is in the list and while the lock is held, so a poll that sees the flag
    // finds the id once it has the lock. The release pairs with the acquire in poll_event_loop().
    any_ready.store(true, std::memory_order_release);
  }
  void wake_parent() {
    // One wake-up is enough until the next poll.
    if (!wake_posted.exchange(true) && wake) wake();
  }
};

// What the engine keeps for one isolate. The scripts, match objects and functions refer to objects
// in the V8 heap that the runtime owns, so they must be emptied before the runtime goes. The
// destructor of the engine does this by hand, because the function list is shared and does not end
// with this struct.
struct SessionScriptEngine::Isolate {
  std::unique_ptr<script::ScriptRuntime> runtime;
  // Goes before the runtime (members are destroyed last first).
  std::unique_ptr<script::inspector::ScriptInspector> inspector;
  // The inline bodies, compiled once and bound to the isolate's context.
  std::vector<v8::Global<v8::Script>> scripts;
  MatchesObjects matches;
  // Also held by the setup's side of the isolate. A function's index in this list is the number
  // that call_javascript_function() takes.
  SharedFunctionList functions;
  // Widget and link callbacks carry the instance number they were minted with. After an engine
  // rebuild the same isolate id has another number, which is how a stale callback is recognised.
  std::uint64_t instance = 0;
  // Polled when its next timer is due, even if nothing woke it.
  std::optional<std::chrono::steady_clock::time_point> timer;
};

// Fills in what the caller left out. The cells made here are passed to the setup for every
// isolate, so they must exist before build() starts.
SessionScriptEngine::SessionScriptEngine(EngineInputs inputs) : in_(std::move(inputs)) {
  if (!in_.setup) in_.setup = bare_isolate_setup();
  cells_.subscribers = std::make_shared<EventSubscriberMap>();
  cells_.current_line = std::make_shared<std::weak_ptr<const lines::StyledLine>>();
  cells_.homes = std::make_shared<store::Homes>();
  // Without a home and without a given source the parameters stay null, and required parameters
  // then count as unset.
  if (!in_.params && in_.home) in_.params = home_param_source(*in_.home);
  shared_ = std::make_shared<Shared>();
  shared_->wake = in_.wake;
}

// Construction has two steps because a constructor cannot return an error. If build() fails, the
// unique_ptr destroys the half-built engine, so the destructor has to cope with a missing main
// isolate and with whichever isolates were already inserted.
Result<std::unique_ptr<SessionScriptEngine>> SessionScriptEngine::create(EngineInputs inputs) {
  if (!inputs.home) return make_error("Failed to create JS runtime: no home directory");
  auto home = inputs.home->dir();
  if (!home) return std::unexpected(home.error());
  std::unique_ptr<SessionScriptEngine> engine(new SessionScriptEngine(std::move(inputs)));
  engine->server_dir_ = *home / engine->in_.server;
  // The inputs were moved into the engine above, so the server name and the plan services are read
  // from in_ and no longer from the parameter.
  auto plan = packages::build_isolate_plan({*home, engine->in_.server, std::nullopt}, engine->in_.plan_services);
  if (auto st = engine->build(std::move(plan)); !st) return std::unexpected(st.error());
  return engine;
}

void SessionScriptEngine::notice(std::string_view text) const {
  if (in_.notice) in_.notice(text);
}

// Takes over an isolate whose modules have loaded. The wake handler captures the shared block and
// not the engine, so a waker on another thread that fires during or after the engine's destruction
// still touches live memory.
void SessionScriptEngine::insert(IsolateId id, std::unique_ptr<Isolate> isolate) {
  auto shared = shared_;
  isolate->runtime->set_wake_handler([shared, id] {
    shared->mark(id);
    shared->wake_parent();
  });
  // No handler was set while the modules loaded, so a wake-up from that time was not recorded.
  // Marking the isolate once makes the first poll look at whatever loading left pending.
  shared_->mark(id);
  // The id is moved last, after the handler has copied it and the mark has used it. An isolate
  // already stored under the same id would be replaced.
  isolates_[std::move(id)] = std::move(isolate);
}

// What construction carries from one step to the next.
struct SessionScriptEngine::Construction {
  packages::IsolatePlan plan;
  // Folded keys of the planned packages that declare interop handles.
  std::set<script::PackageKey> declaring;
  // Null when the session has no package backend. The solving, the version notes and the sandboxed
  // packages' own providers depend on it.
  std::shared_ptr<packages::KorvelPackageProvider> shared_provider;
  // The injected providers' one when there are such, otherwise the shared provider. It may be
  // null, so each use of it in build() and build_main() outside the options is guarded.
  std::shared_ptr<packages::KorvelPackageProvider> main_provider;
  // The sandboxed packages' own providers, for their version notes.
  std::vector<std::shared_ptr<packages::KorvelPackageProvider>> own_providers;
  // Totals over main and the packages that loaded. They feed the two summary notices at the end of
  // build().
  std::size_t module_count = 0;
  std::vector<std::string> labels;
};

// The order here carries meaning: catalogue and homes first, then the trusted solve, the main
// isolate, the sandboxed packages, and last the notices and folder clean-up. An error comes back
// only from the main isolate; a sandboxed package that cannot load is announced and the next one
// is tried.
Status SessionScriptEngine::build(packages::IsolatePlan plan) {
  Construction c;
  c.plan = std::move(plan);
  // Declared interop handles go into the catalogue before any script runs.
  for (const auto& types : c.plan.package_types) {
    if (!types.handles.empty()) c.declaring.insert(script::PackageKey{types.owner, types.name}.folded());
    if (!in_.catalogue) continue;
    const std::string producer = fmt::format("korvel://{}/{}", ascii_lower(types.owner), ascii_lower(types.name));
    for (const auto& handle : types.handles) {
      in_.catalogue->admit(producer, catalogue_kind(handle.kind), ascii_lower(handle.name), handle.name, true);
    }
  }
  for (const auto& [key, sandboxed] : c.plan.sandboxed_by_key) {
    (*cells_.homes)[{key.owner, key.package}] = sandboxed ? store::HomeIsolate::Package : store::HomeIsolate::Main;
  }

  // A lock that cannot be read is logged and replaced by an empty one, so the session still
  // starts, though without the recorded pins and consents.
  if (in_.backend) {
    auto lock = packages::load_lock(server_dir_);
    if (!lock) {
      logger(std::string(kEngineLogTarget) + "::package_provider")
          ->warn("Failed to load package lockfile for {}: {}", in_.server, lock.error().full());
    }
    // The server folder lies in the home, which create() resolved.
    c.shared_provider = in_.backend->provider(lock ? std::move(*lock) : packages::SharedPackageLock{},
                                              packages::PackageCache(server_dir_.parent_path()),
                                              config::load_account(*in_.home));
  }
  c.main_provider = in_.providers ? in_.providers->main_provider() : c.shared_provider;
  // Has to come before the home packages are collected, because it erases refused packages from
  // the homes map. In the other order the provider would be told that a package lives in main
  // although it was never loaded there.
  if (c.shared_provider) solve_trusted(c);
  if (c.main_provider) {
    std::vector<script::PackageKey> home_packages;
    // Sandboxed packages are left out: their home is their own isolate, and build_package() names
    // it to that isolate's provider.
    for (const auto& [key, where] : *cells_.homes) {
      if (where == store::HomeIsolate::Main) home_packages.push_back({key.first, key.second});
    }
    c.main_provider->set_home_packages(std::move(home_packages));
  }

  if (auto st = build_main(c); !st) return st;

  if (in_.providers || c.shared_provider) {
    // Read again because the first lock was moved into the shared provider. If this read fails,
    // the lock is empty and the packages are treated as having no recorded consent.
    auto lock = packages::load_lock(server_dir_);
    const packages::SharedPackageLock locked = lock ? *lock : packages::SharedPackageLock{};
    for (const auto& specifier : c.plan.sandboxed_specifiers) build_package(c, specifier, locked);
  } else {
    for (const auto& specifier : c.plan.sandboxed_specifiers) {
      notice(fmt::format("[package] {} not loaded: no package backend for this session", package_name(specifier)));
    }
  }

  // Nothing is said when nothing loaded. A count of 1 gives "Loaded 1 script module." and 3 gives
  // "Loaded 3 script modules."
  if (c.module_count != 0) {
    notice(fmt::format("Loaded {} script module{}.", c.module_count, c.module_count == 1 ? "" : "s"));
  }
  if (!c.labels.empty()) {
    notice(fmt::format("Loaded {} package{}: {}.", c.labels.size(), c.labels.size() == 1 ? "" : "s",
                       fmt::join(c.labels, ", ")));
  }
  if (c.shared_provider) version_notes(c);

  // Sandbox folders of packages that no longer run go; ours are leased.
  std::vector<packages::RunningIsolate> running;
  // Taken from the isolates that really started, not from the plan, so a package that failed to
  // load is not listed as running. Main has no sandbox folder and is passed over.
  for (const auto& [id, isolate] : isolates_) {
    if (const auto* p = id.as_package()) {
      running.push_back({std::string(p->owner()), std::string(p->name()), std::string(p->version())});
    }
  }
  // The lease is taken before the pruning and kept in a member, so it holds for as long as the
  // engine runs.
  lease_ = packages::LiveSandboxes::process().hold(server_dir_, running);
  packages::prune_sandbox_folders(server_dir_, running, packages::load_lock(server_dir_));
  return {};
}

// The trusted packages' closure is solved before the main isolate exists;
// packages that cannot run here leave the main module set.
void SessionScriptEngine::solve_trusted(Construction& c) {
  auto& provider = *c.shared_provider;
  // The parameters and version floors read below come from the packages this solve picked, so it
  // must run first.
  provider.solve(c.plan.trusted_specifiers);
  std::set<script::PackageKey> refused = unset_required_params(provider);
  const script::Version running = packages::running_korvel_release();
  for (const auto& declared : provider.declared_floors()) {
    // A local override is the user's own copy and is exempt from the release check, though not
    // from the check for required parameters.
    if (provider.is_local_override(declared.package)) continue;
    // A new floor for each package keeps refusals apart: one package that needs a newer release
    // does not take the others with it.
    packages::KorvelVersionFloor floor;
    floor.fold(declared.package.package, declared.min_korvel_version);
    if (auto refusal = floor.refusal(running)) {
      notice(fmt::format("[package] {} not loaded \u2014 {}.", declared.package.package, *refusal));
      refused.insert(declared.package.folded());
    }
  }
  for (const auto& key : refused) {
    const auto folded = key.folded();
    // A refused package is also no longer an installed one. Otherwise stumble_notices() would call
    // a code import of it a duplicate of an instance that does not run.
    cells_.homes->erase({folded.owner, folded.package});
  }
  // A specifier that does not parse is kept here and left to the module load. Keys are compared
  // folded, so a different spelling of the same package is still removed.
  std::erase_if(c.plan.trusted_specifiers, [&](const std::string& specifier) {
    auto parsed = script::KorvelSpecifier::parse(specifier);
    return parsed && refused.contains(parsed->package_key().folded());
  });
}

// Folded keys of the packages whose required parameters have no stored
// value; each is announced.
std::set<script::PackageKey> SessionScriptEngine::unset_required_params(
    const packages::KorvelPackageProvider& provider) {
  std::vector<std::pair<std::string, std::vector<script::PackageParameter>>> declared;
  for (auto& d : provider.declared_params()) declared.emplace_back(std::move(d.specifier), std::move(d.params));
  // Returns the keys of one package's required parameters that have no stored value. Optional
  // parameters never block a package.
  const auto missing = [&](std::string_view specifier, const std::vector<script::PackageParameter>& params) {
    std::vector<std::string> keys;
    for (const auto& param : params) {
      if (!param.required) continue;
      // Secrets and plain values are looked up through separate functions, and each may be absent.
      // With no source or no lookup function the parameter counts as not stored, so a required one
      // blocks its package.
      const bool stored = in_.params && (param.secret ? in_.params->secret && in_.params->secret(in_.server, specifier, param.key)
                                                      : in_.params->value && in_.params->value(in_.server, specifier, param.key));
      if (!stored) keys.push_back(param.key);
    }
    return keys;
  };
  std::set<script::PackageKey> blocked;
  // The helper sends the user-facing text through the callback, so a caller needs just the
  // returned keys. They are folded for comparison with the keys in the homes map.
  for (const auto& key : packages::blocked_by_required_params(declared, missing, [this](std::string text) { notice(text); })) {
    blocked.insert(key.folded());
  }
  return blocked;
}

// Prepares the main isolate step by step: setup, runtime, termination, inspector, user API object,
// modules. It is inserted at the end, so nothing can look it up by id while its modules run.
Status SessionScriptEngine::build_main(Construction& c) {
  auto main = std::make_unique<Isolate>();
  // No permissions are passed for main. A sandboxed package gets its granted ones at this place
  // instead.
  IsolateBuild built = in_.setup->build(IsolateId::main(), std::nullopt, server_dir_, cells_);
  main->functions = built.functions;
  main->instance = built.instance;
  script::ScriptRuntimeOptions options;
  options.extensions = std::move(built.extensions);
  options.data_dir = server_dir_;
  options.limits = in_.limits;
  options.package_provider = c.main_provider;
  script::modules::ModuleLoaderOptions loader;
  loader.working_dir = server_dir_;
  loader.allow_https = true;
  // User modules may import from anywhere. In build_package() the policy comes from the package's
  // grant, and web imports there need a pin.
  loader.import_policy = script::ImportPolicy::Any;
  loader.package_provider = c.main_provider;
  loader.transpiler = in_.transpiler;
  options.module_host = std::make_shared<script::modules::ScriptModuleLoader>(std::move(loader));
  auto runtime = script::ScriptRuntime::create(std::move(options));
  if (!runtime) return std::unexpected(runtime.error().context("Failed to create JS runtime"));
  main->runtime = std::move(*runtime);
  // Registered before a script has run, so a module that loops forever while loading can already
  // be ended.
  enter_termination(*main->runtime);
  // Started before the modules load, so a debugger can see them from their first line. A requested
  // inspector that cannot start fails the build of the engine.
  if (wanted_inspector(*in_.home)) {
    // Loopback keeps the port to this machine, and port 0 lets the system choose a free one. The
    // real port is therefore read back from the inspector before it is logged and published.
    const boost::asio::ip::tcp::endpoint asked(boost::asio::ip::make_address_v4("127.0.0.1"), 0);
    const std::string url = c.plan.main_modules.empty() ? std::string("korvel:main") : c.plan.main_modules.front();
    auto inspector = script::inspector::ScriptInspector::start(*main->runtime, {asked, "korvel", url});
    if (!inspector) return std::unexpected(inspector.error().context("Failed to create JS runtime"));
    main->inspector = std::move(*inspector);
    const std::string at = address_text(main->inspector->address());
    log()->info("Script inspector for session {} listening at {} -- debug with: korvel_inspector {}",
                in_.session_id, at, at);
    // Published for other programs to find. The destructor removes this same address again.
    session::registry::set_inspector_address(in_.session_id, main->inspector->address());
  }
  {
    // The user API object that inline bodies resolve against; the host
    // operations' entry module replaces it when present.
    script::ScriptRuntime::Scope scope(*main->runtime);
    (void)main->runtime->evaluate(scope, "globalThis.__korvel_user_api = globalThis.__korvel_user_api ?? {};",
                                  "korvel:engine");
  }

  // A failed load is logged and announced, but the isolate is kept. The user can then still run
  // inline scripts in a session whose modules are broken.
  auto report = main->runtime->load_modules({c.plan.main_modules, c.plan.trusted_specifiers});
  if (!report) {
    log()->warn("Failed to load main modules: {}", report.error().full());
    notice(fmt::format("[packages] failed to load modules \u2014 {}", report.error().full()));
  } else {
    log()->info("Loaded {} module(s) into main for session {}", report->modules.size(), in_.session_id);
    script::fold_load_report(report->modules, c.module_count, c.labels);
  }
  if (c.main_provider) stumble_notices(*c.main_provider, IsolateId::main(), c.declaring);
  insert(IsolateId::main(), std::move(main));
  return {};
}

// Builds one sandboxed package from consent to running code. Each early return leaves the package
// out of the isolates map, and apart from a malformed specifier, which is just logged, the user is
// told why.
void SessionScriptEngine::build_package(Construction& c, const std::string& specifier,
                                        const packages::SharedPackageLock& lock) {
  auto parsed = script::KorvelSpecifier::parse(specifier);
  if (!parsed) {
    log()->warn("Skipping sandboxed package with malformed specifier {}", specifier);
    return;
  }
  const std::string& name = parsed->package;
  const script::PackageKey key = parsed->package_key();
  // With the engine's own backend each package gets a fresh provider, so its solve does not mix
  // with main's or with another package's. Injected providers are taken as they come: no solving
  // and no parameter check happens for them.
  const bool own = !in_.providers;
  auto provider = own ? c.shared_provider->fresh() : in_.providers->package_provider(key);
  if (!provider) {
    notice(fmt::format("[package] {} not loaded: no package backend for this session", name));
    return;
  }
  provider->set_home_packages({key});

  // Starts as the default grant, which stands if the lock has no entry with exactly this specifier
  // or the entry holds no consent.
  script::PackagePermissions consented;
  for (const auto& entry : lock.packages) {
    if (entry.specifier == specifier && entry.consented_permissions) consented = *entry.consented_permissions;
  }
  const bool local = provider->is_local_override(key);
  if (own) {
    // A local package is solved as it is. An installed one is first capped to a version whose
    // permissions fit the recorded consent, so an update that asks for more is not run until the
    // user agrees.
    if (local) {
      provider->solve({specifier});
    } else {
      auto capped = provider->cap_version(specifier, consented);
      if (std::holds_alternative<packages::PermissionsGap>(capped)) {
        notice(fmt::format("[package] {} not loaded \u2014 the available versions need more permissions than you've "
                           "granted. Open Automations to review and grant the update.",
                           name));
        return;
      }
      if (const auto* refused = std::get_if<packages::CapRefused>(&capped)) {
        notice(fmt::format("[package] {} not loaded \u2014 {}.", name, refused->reason));
        return;
      }
      if (std::holds_alternative<packages::NoUsableVersion>(capped)) {
        notice(fmt::format("[package] {} not loaded \u2014 no version of it could be found (it may have been deleted "
                           "or unpublished, or the cloud is unreachable). Open Automations to remove or reinstall it.",
                           name));
        return;
      }
      // The three refusals have returned by now, so the capped requirement should be what is left.
      // std::get throws on another alternative, so a new outcome in this variant needs its own
      // branch above.
      provider->solve_capped(std::get<packages::CappedRequirement>(capped));
    }
    // The parameters are known only after a solve. The call has already announced what is unset,
    // so the package is dropped here without a second notice.
    if (!unset_required_params(*provider).empty()) return;
  }

  auto resolved = provider->resolve_package(key, std::nullopt);
  if (!resolved) {
    notice(fmt::format("[package] {} not loaded \u2014 {}", name, resolved.error().full()));
    return;
  }
  // Refers into what resolved holds, so resolved must stay alive to the end of the function.
  const auto& package = **resolved;
  // Uses the version that was resolved, not the text of the specifier. Actions registered by the
  // package carry this id, which the clean-up after a failed load relies on.
  IsolateId id = IsolateId::package(package.owner, package.package, package.version);

  // A package of the user's own runs with what its manifest asks for.
  script::PackagePermissions grant = consented;
  // The lock's consent is set aside for a local package. If its manifest cannot be loaded, the
  // grant stays at the default and not at what the lock says.
  if (local) {
    grant = {};
    if (in_.plan_services.load_local_package) {
      auto found = in_.plan_services.load_local_package(name);
      if (found && *found) grant = (*found)->manifest.permissions;
    }
  }

  // The data folder is the package's own across versions; a failure leaves
  // the isolate without one, as a folder it cannot write would.
  std::filesystem::path data_dir = packages::sandbox_storage_root(server_dir_, package.owner, package.package) / "data";
  if (auto made = packages::create_sandbox_data_dir(server_dir_, package.owner, package.package)) data_dir = *made;

  IsolateBuild built = in_.setup->build(id, grant.korvel, data_dir, cells_);
  auto isolate = std::make_unique<Isolate>();
  isolate->functions = built.functions;
  isolate->instance = built.instance;

  const auto options_of = packages::sandbox_permission_options(grant, data_dir);
  script::PermissionOptions permissions;
  permissions.allow_net = options_of.allow_net;
  permissions.allow_read = options_of.allow_read;
  permissions.allow_write = options_of.allow_write;
  permissions.allow_env = options_of.allow_env;

  script::ScriptRuntimeOptions options;
  options.extensions = std::move(built.extensions);
  // This folder depends on the version, while web storage and the data folder do not. Updating
  // from 1.0 to 1.1 thus gives a new isolate folder but keeps what the package stored.
  options.data_dir = packages::isolate_dir(server_dir_, package.owner, package.package, package.version);
  options.webstorage_dir = packages::sandbox_storage_root(server_dir_, package.owner, package.package) / "webstorage";
  options.permissions = script::PermissionContainer::from_options(permissions);
  options.limits = in_.limits;
  // The runtime's lookup knows this one package, whereas the module loader below gets the full
  // provider, since it has to find the package's dependencies too.
  options.package_provider = std::make_shared<ResolvedOne>(package);
  script::modules::ModuleLoaderOptions loader;
  // Must be read before options is moved into create().
  loader.working_dir = options.data_dir;
  loader.allow_https = true;
  loader.import_policy = grant.import_policy;
  loader.web_imports_need_pin = true;
  loader.package_provider = provider;
  loader.transpiler = in_.transpiler;
  options.module_host = std::make_shared<script::modules::ScriptModuleLoader>(std::move(loader));
  auto runtime = script::ScriptRuntime::create(std::move(options));
  if (!runtime) {
    notice(fmt::format("[package] {} failed to start its isolate \u2014 {}", name, runtime.error().full()));
    return;
  }
  isolate->runtime = std::move(*runtime);
  enter_termination(*isolate->runtime);
  auto report = isolate->runtime->load_modules({{}, {specifier}});
  if (!report) {
    notice(fmt::format("[package] {} failed to load \u2014 {}", name, report.error().full()));
    // The package's code may have registered aliases, triggers or hotkeys before it failed. Those
    // pending actions would point at an isolate that is about to vanish, so they are removed by
    // id; other isolates' actions stay.
    if (in_.own_actions) {
      std::erase_if(*in_.own_actions, [&](const RuntimeAction& action) {
        const IsolateId* owner = automation_isolate(action);
        return owner != nullptr && *owner == id;
      });
    }
    // The setup may still share this list after the return, so the V8 handles are let go while the
    // runtime exists.
    isolate->functions->clear();
    return;
  }
  script::fold_load_report(report->modules, c.module_count, c.labels);
  stumble_notices(*provider, id, c.declaring);
  // The notices above still need the id, so it is moved here at the end. The provider is kept
  // afterwards, because version_notes() asks it for updates once all packages are done.
  insert(std::move(id), std::move(isolate));
  if (own) c.own_providers.push_back(std::move(provider));
}

// Tells the user about code imports of packages that duplicate, strip or
// re-attribute a package's interop handles.
void SessionScriptEngine::stumble_notices(script::modules::PackageProvider& provider, const IsolateId& isolate,
                                          const std::set<script::PackageKey>& declaring) {
  // Handle exports were removed from these packages' copies. This is tested first below, so such a
  // package gets one notice and not the duplicate warning as well.
  std::set<script::PackageKey> scrubbed;
  for (const auto& key : provider.scrubbed_packages()) scrubbed.insert(key.folded());
  for (const auto& key : provider.loaded_packages()) {
    const auto folded = key.folded();
    if (scrubbed.contains(folded)) {
      notice(fmt::format("[interop] korvel://{0}/{1} was code-imported, so its interop handle exports were removed "
                         "from this copy \u2014 import them from korvel:state/{0}/{1}, korvel:events/{0}/{1}, or "
                         "korvel:procedures/{0}/{1} instead.",
                         key.owner, key.package));
    } else if (cells_.homes->contains({folded.owner, folded.package}) &&
               !store::is_home(*cells_.homes, store::ProducerKey::package(key.owner, key.package), isolate)) {
      notice(fmt::format("[interop] you code-imported korvel://{}/{}, which is installed \u2014 this copy duplicates "
                         "the installed instance's side effects and cannot publish state or events. Import types "
                         "only, or read its published state.",
                         key.owner, key.package));
    }
  }
  // The remaining notice concerns packages that live in main, so a sandboxed isolate has nothing
  // more to report.
  if (!isolate.is_main()) return;
  for (const auto& key : provider.user_code_imports()) {
    const auto folded = key.folded();
    auto home = cells_.homes->find({folded.owner, folded.package});
    // All three must hold for a notice: the package is installed, main is its home, and it
    // declares handles. Importing a package without handles cannot publish under its name.
    if (home == cells_.homes->end() || home->second != store::HomeIsolate::Main || !declaring.contains(folded)) {
      continue;
    }
    notice(fmt::format("[interop] a user script or local module code-imported korvel://{0}/{1}, which declares "
                       "interop handles. The import works (this is the package's home), but writes through those "
                       "handles publish AS the package \u2014 prefer korvel:state/{0}/{1} (and events/procedures) "
                       "unless that attribution is intended.",
                       key.owner, key.package));
  }
}

// What the solves changed or could not unify, the shared provider first.
void SessionScriptEngine::version_notes(const Construction& c) {
  // build() calls this only when the shared provider exists, so the first pointer is never null.
  // The pointers are borrowed for the length of the call.
  std::vector<packages::KorvelPackageProvider*> providers{c.shared_provider.get()};
  for (const auto& own : c.own_providers) providers.push_back(own.get());
  for (auto* provider : providers) {
    for (const auto& update : provider->take_version_updates()) {
      notice(fmt::format("[package] {} updated {} \u2192 {}", package_name(update.specifier), update.previous,
                         update.current));
    }
  }
  // A second pass, so the user reads all the updates before the warnings. A package found at 1.2.0
  // and 2.0.1 is reported as "2 coexisting versions (1.2.0, 2.0.1)".
  for (auto* provider : providers) {
    for (const auto& found : provider->take_coexisting_versions()) {
      notice(fmt::format("[package] warning: {} loaded at {} coexisting versions ({}) \u2014 side effects may "
                         "collide; consider forking or pinning",
                         found.package, found.versions.size(), fmt::join(found.versions, ", ")));
    }
  }
}

SessionScriptEngine::~SessionScriptEngine() {
  // Read before the loop closes the inspectors, because afterwards there is no address left to ask
  // for.
  const auto endpoint = inspector_address();
  for (auto& [id, isolate] : isolates_) {
    // The inspector is attached to the runtime and has to go first. The handles follow inside the
    // V8 isolate's scope, and that scope ends before the runtime itself is reset.
    isolate->inspector.reset();
    if (isolate->runtime) {
      v8::Isolate::Scope scope(isolate->runtime->isolate());
      isolate->scripts.clear();
      isolate->matches.clear();
      if (isolate->functions) isolate->functions->clear();
    }
    isolate->runtime.reset();
  }
  isolates_.clear();
  // The endpoint closed with the main runtime: an address left behind would
  // send the inspector program to a port that someone else may hold now.
  if (endpoint) session::registry::remove_inspector_address(in_.session_id, *endpoint);
  log()->info("Dropping script engine");
}

// Null for an unknown id; callers decide whether that is an error. The pointer is borrowed and
// lasts until the map entry is replaced or the engine ends.
SessionScriptEngine::Isolate* SessionScriptEngine::find(const IsolateId& isolate) const {
  auto it = isolates_.find(isolate);
  return it == isolates_.end() ? nullptr : it->second.get();
}

std::vector<IsolateId> SessionScriptEngine::isolate_ids() const {
  std::vector<IsolateId> ids;
  for (const auto& [id, _] : isolates_) ids.push_back(id);
  return ids;
}

std::optional<std::uint64_t> SessionScriptEngine::instance_of(const IsolateId& isolate) const {
  auto* found = find(isolate);
  return found ? std::optional(found->instance) : std::nullopt;
}

script::ScriptRuntime* SessionScriptEngine::runtime_of(const IsolateId& isolate) {
  auto* found = find(isolate);
  return found ? found->runtime.get() : nullptr;
}

// Empty when main is missing, too, so the destructor can ask after a build that failed early.
std::optional<boost::asio::ip::tcp::endpoint> SessionScriptEngine::inspector_address() const {
  auto* main = find(IsolateId::main());
  if (main == nullptr || !main->inspector) return std::nullopt;
  return main->inspector->address();
}

// Posts no wake-up: the id waits for the next poll, whatever causes it.
void SessionScriptEngine::mark_isolate_ready(const IsolateId& isolate) { shared_->mark(isolate); }

void SessionScriptEngine::mark_if_busy(const IsolateId& id, const Isolate& isolate) {
  // A trigger's script mostly settles within its call: then the next turn
  // has nothing to poll it for. A timer it set, work it started or an error
  // it left is polled for as any other.
  if (!isolate.runtime->at_rest() || isolate.timer) mark_isolate_ready(id);
}

// --- event loops ---------------------------------------------------------------

engine::EventLoopPoll SessionScriptEngine::poll_event_loop() {
  // Cleared before the ids are taken. A waker that comes later then posts a new wake-up; were the
  // flag cleared at the end, a wake-up arriving during the poll would be swallowed and its isolate
  // left waiting.
  shared_->wake_posted.store(false);
  // The marked ids are swapped into this list; the two keep their room.
  std::vector<IsolateId> ids = std::move(polling_);
  ids.clear();
  // The runtime polls at every turn: with nothing marked and no timer set,
  // a poll reads no lock and no clock.
  if (shared_->any_ready.exchange(false, std::memory_order_acquire)) {
    // The lock covers just the swap. The marked ids move to this list and the emptied one takes
    // their place, so wakers can mark isolates again while the scripts below run.
    std::lock_guard lock(shared_->ready_mutex);
    ids.swap(shared_->ready);
  }
  // Isolates whose timer is due are polled although nothing woke them.
  if (timed_isolates_ != 0) {
    // One reading of the clock serves all isolates in this poll.
    const auto now = std::chrono::steady_clock::now();
    for (auto& [id, isolate] : isolates_) {
      // The search stops an isolate that was both marked and due from being polled twice in one
      // turn.
      if (isolate->timer && *isolate->timer <= now && std::find(ids.begin(), ids.end(), id) == ids.end()) {
        ids.push_back(id);
      }
    }
  }
  bool completed = false;
  std::optional<Error> first;
  for (const auto& id : ids) {
    auto* isolate = find(id);
    // An id may be marked without an isolate behind it, since mark_isolate_ready() does not check.
    if (isolate == nullptr) continue;
    auto state = isolate->runtime->poll_event_loop();
    const bool had_timer = isolate->timer.has_value();
    isolate->timer = isolate->runtime->next_timer_deadline();
    // Keeps timed_isolates_ equal to the number of isolates with a timer. Gaining a first timer
    // takes 0 to 1, losing it takes 1 to 0, and a changed deadline leaves the count alone. If it
    // drifted to zero, due timers would no longer be looked for.
    if (had_timer != isolate->timer.has_value()) isolate->timer ? ++timed_isolates_ : --timed_isolates_;
    if (!state) {
      // The first error is kept and the other isolates still get their turn. A failure outranks
      // completion in the result, and later errors of the same poll are not returned.
      if (!first) first = std::move(state.error());
    } else if (*state == script::LoopState::Idle) {
      completed = true;
    }
  }
  // Handed back so that the next poll reuses its memory.
  polling_ = std::move(ids);
  if (first) return {engine::EventLoopPoll::State::Failed, std::move(first)};
  return {completed ? engine::EventLoopPoll::State::Done : engine::EventLoopPoll::State::Pending, std::nullopt};
}

void SessionScriptEngine::idle() { script::ScriptRuntime::leave_kept_isolate(); }

// The earliest deadline over all isolates, as of their last poll. A timer set during a call shows
// up here after the next poll, which is one reason calls mark their isolate ready.
std::optional<std::chrono::steady_clock::time_point> SessionScriptEngine::next_timer_deadline() const {
  std::optional<std::chrono::steady_clock::time_point> next;
  if (timed_isolates_ == 0) return next;
  for (const auto& [id, isolate] : isolates_) {
    if (isolate->timer && (!next || *isolate->timer < *next)) next = isolate->timer;
  }
  return next;
}

// --- events and the current line ------------------------------------------------

void SessionScriptEngine::set_current_line(std::weak_ptr<const lines::StyledLine> line) {
  *cells_.current_line = std::move(line);
}

// Subscribers are stored under lower-case names, so the event is folded for the lookup. A name
// whose list has become empty counts as having none.
bool SessionScriptEngine::has_event_subscribers(std::string_view event) const {
  if (cells_.subscribers->empty()) return false;  // asked at every line
  auto it = cells_.subscribers->find(ascii_lower(event));
  return it != cells_.subscribers->end() && !it->second.empty();
}

// Records a sample of a namespaced event and returns one call for each subscriber. No script runs
// here: the caller carries out the actions.
std::vector<RuntimeAction> SessionScriptEngine::host_emit(std::string_view event, std::string_view json) {
  if (const auto colon = event.find(':'); colon != std::string_view::npos && in_.catalogue) {
    auto it = event_keys_.find(event);
    // The split and folded parts are kept by the event's exact spelling, so a repeated event costs
    // one lookup. For "room:Enter" the entry holds "room", "Enter", "enter" and "room": folded
    // namespace, name, folded name, namespace as written.
    if (it == event_keys_.end()) {
      const std::string_view ns = event.substr(0, colon);
      const std::string_view name = event.substr(colon + 1);
      it = event_keys_
               .emplace(std::string(event),
                        std::array<std::string, 4>{ascii_lower(ns), std::string(name), ascii_lower(name),
                                                   std::string(ns)})
               .first;
    }
    const auto& [producer, name, folded, ns] = it->second;
    in_.catalogue->record_sample(producer, runtime::InteropKind::Event, name, folded, ns, json);
  }
  std::vector<RuntimeAction> actions;
  auto it = cells_.subscribers->find(ascii_lower(event));
  if (it == cells_.subscribers->end()) return actions;
  // Read in place: nothing here runs a script that could subscribe. One
  // allocation for the calls, not one per doubling (this runs every line).
  const std::vector<EventSubscriber>& subscribers = it->second;
  actions.reserve(subscribers.size());
  // One list shared by all the calls, so the payload is not built again for each subscriber.
  // Scripts receive the two entries as "event" and "payload".
  auto captures = std::make_shared<runtime::CaptureList>();
  captures->push_back({runtime::CaptureText(event), std::string("event")});
  captures->push_back({runtime::CaptureText(json), std::string("payload")});
  for (const auto& subscriber : subscribers) {
    actions.push_back(RuntimeAction::CallJsFunction{captures, subscriber.isolate, subscriber.function, std::nullopt, 0});
  }
  return actions;
}

// --- calls ----------------------------------------------------------------------

Result<std::uint64_t> SessionScriptEngine::add_script(const IsolateId& id, std::string_view text) {
  // Compiles an inline body for later use by run_script(). The number returned is its index;
  // scripts are only ever appended until the engine is destroyed, so earlier numbers stay valid.
  auto* isolate = find(id);
  if (isolate == nullptr) return make_error(fmt::format("Isolate {} not found", id.debug()));
  script::ScriptRuntime::Scope scope(*isolate->runtime);
  auto* v8i = scope.isolate();
  // Must be in place before compiling, as a syntax error is reported as a pending exception and
  // not by a return value.
  v8::TryCatch try_catch(v8i);
  std::string source;
  source.reserve(kWrapperHead.size() + text.size() + kWrapperTail.size());
  source.append(kWrapperHead).append(text).append(kWrapperTail);
  v8::Local<v8::String> code;
  // The result is empty when the text is longer than V8 allows for a string.
  if (!v8::String::NewFromUtf8(v8i, source.data(), v8::NewStringType::kNormal, static_cast<int>(source.size()))
           .ToLocal(&code)) {
    return make_error("Failed to compile script: unknown error");
  }
  v8::ScriptCompiler::Source compile_source(code);
  v8::Local<v8::UnboundScript> unbound;
  if (!v8::ScriptCompiler::CompileUnboundScript(v8i, &compile_source).ToLocal(&unbound)) {
    auto message = try_catch.Message();
    if (message.IsEmpty()) return make_error("Failed to compile script: unknown error");
    auto resource = message->GetScriptResourceName();
    std::string where = "[unknown script]";
    if (!resource.IsEmpty() && resource->IsString()) {
      v8::String::Utf8Value r(v8i, resource);
      where = std::string(*r, r.length());
    }
    const int line = message->GetLineNumber(scope.context()).FromMaybe(0);
    std::string what = "[unknown error]";
    if (try_catch.HasCaught()) {
      v8::String::Utf8Value e(v8i, try_catch.Exception());
      if (*e != nullptr) what = std::string(*e, e.length());
    }
    return make_error(fmt::format("Failed to compile script: {}:{} {}", where, line > 0 ? line : 0, what));
  }
  // Bound to this isolate's context now, so run_script() can run it again and again without
  // compiling.
  isolate->scripts.emplace_back(v8i, unbound->BindToCurrentContext());
  return isolate->scripts.size() - 1;
}

namespace {

// Puts the call's depth in place and the earlier one back on every path.
class DepthScope {
 public:
  // Remembers the depth in force, or 0 if none was set. Script calls can nest through the lines
  // they send: a script at depth 1 may cause one at 2, and on its return the first continues at 1.
  DepthScope(IsolateSetup& setup, script::OpState& state, std::uint32_t depth)
      : setup_(setup), state_(state), saved_(setup.interop_depth(state).value_or(0)) {
    setup_.set_interop_depth(state_, depth);
  }
  ~DepthScope() { setup_.set_interop_depth(state_, saved_); }

 private:
  IsolateSetup& setup_;
  script::OpState& state_;
  std::uint32_t saved_;
};

// Turns a script's outcome into an action result. A script error becomes a message for the user,
// while a shut-down runtime is passed up as a real error, since there is no point in carrying on.
Result<ActionResult> completion(automation::Manager& manager, script::ScriptRuntime::Scope& scope,
                                const Result<v8::Local<v8::Value>>& value, std::uint32_t depth) {
  if (!value) {
    if (value.error().find_detail<script::JsException>() == nullptr &&
        value.error().message() == "script runtime was shut down") {
      return std::unexpected(value.error());
    }
    return ActionResult::Message{exception_text(value.error())};
  }
  // A string result is sent as if the user had typed it; a number, object or undefined is ignored.
  // One level is added to the depth, so a script at depth 0 sends its line at depth 1, which lets
  // a chain of aliases calling each other be counted.
  if ((*value)->IsString()) {
    v8::String::Utf8Value text(scope.isolate(), *value);
    if (auto st = manager.process_nested_outgoing_line(std::string_view(*text, text.length()), depth + 1); !st) {
      return std::unexpected(st.error());
    }
  }
  return ActionResult::Done{};
}

}  // namespace

Result<ActionResult> SessionScriptEngine::run_script(automation::Manager& manager, const IsolateId& id,
                                                     std::uint64_t script, const runtime::SharedCaptures& captures,
                                                     std::uint32_t depth) {
  auto* isolate = find(id);
  if (isolate == nullptr) return make_error(fmt::format("Isolate {} not found", id.debug()));
  // Indexes start at 0, so a number equal to the size is already out of range.
  if (script >= isolate->scripts.size()) return make_error(fmt::format("Script {} not found", script));
  // Declared before the V8 scope and therefore undone after it. The earlier depth comes back on
  // the error paths as well.
  DepthScope depth_scope(*in_.setup, isolate->runtime->op_state(), depth);
  script::ScriptRuntime::Scope scope(*isolate->runtime);
  auto* v8i = scope.isolate();
  // The captures must be in place before the script runs, because an inline body takes no
  // arguments and reads them from its context.
  isolate->matches.assign(v8i, scope.context(), captures.get());
  auto value = isolate->runtime->run(scope, isolate->scripts[script].Get(v8i));
  auto done = completion(manager, scope, value, depth);
  // Comes after completion(), since the line sent there may have run more code in this same
  // isolate and left work behind.
  mark_if_busy(id, *isolate);
  return done;
}

Result<ActionResult> SessionScriptEngine::call_javascript_function(automation::Manager& manager, const IsolateId& id,
                                                                   std::uint64_t function,
                                                                   const runtime::SharedCaptures& captures,
                                                                   std::uint32_t depth) {
  auto* isolate = find(id);
  if (isolate == nullptr) return make_error(fmt::format("Isolate {} not found", id.debug()));
  if (!isolate->functions || function >= isolate->functions->size()) {
    return make_error(fmt::format("Function {} not found", function));
  }
  DepthScope depth_scope(*in_.setup, isolate->runtime->op_state(), depth);
  script::ScriptRuntime::Scope scope(*isolate->runtime);
  auto* v8i = scope.isolate();
  // A function gets its captures as an argument, unlike an inline body.
  v8::Local<v8::Value> args[] = {isolate->matches.make(v8i, scope.context(), captures.get())};
  // The local handle keeps the function alive for the call even if the list changes meanwhile.
  auto callee = (*isolate->functions)[function].Get(v8i);
  auto value = isolate->runtime->call(scope, callee, v8::Undefined(v8i), args);
  auto done = completion(manager, scope, value, depth);
  mark_if_busy(id, *isolate);
  return done;
}

Result<ActionResult> SessionScriptEngine::execute_javascript_function(const IsolateId& id,
                                                                      const runtime::ScriptFunctionHandle& callback,
                                                                      std::uint64_t instance,
                                                                      const std::vector<std::string>& args) {
  auto* isolate = find(id);
  if (isolate == nullptr) return make_error(fmt::format("Isolate {} not found", id.debug()));
  // An old callback is dropped quietly with a log entry, because a widget that outlived a rebuild
  // is a normal event and no error for the user.
  if (instance != isolate->instance) {
    log()->warn(
        "Dropping widget callback into {}: minted by isolate instance {}, live instance is {} (widget outlived an "
        "engine rebuild)",
        id.debug(), instance, isolate->instance);
    return ActionResult::Done{};
  }
  const auto* function = dynamic_cast<const IsolateFunction*>(callback.get());
  // Also reached for an empty handle, since dynamic_cast of a null pointer gives null.
  if (function == nullptr) return make_error("Widget callback is not a script function");
  // Marked without asking whether work was left, and before the call, so the next poll comes to
  // this isolate even if the callback throws.
  mark_isolate_ready(id);
  // A click starts a new chain of its own, so the depth begins at 0 instead of continuing that of
  // an earlier script.
  in_.setup->set_interop_depth(isolate->runtime->op_state(), 0);
  script::ScriptRuntime::Scope scope(*isolate->runtime);
  auto* v8i = scope.isolate();
  std::vector<v8::Local<v8::Value>> values;
  for (const auto& arg : args) {
    auto text = v8::String::NewFromUtf8(v8i, arg.data(), v8::NewStringType::kNormal, static_cast<int>(arg.size()));
    v8::Local<v8::Value> v = v8::Undefined(v8i);
    // A text that cannot be converted is passed as undefined, which keeps the later arguments in
    // their positions.
    if (!text.IsEmpty()) v = text.ToLocalChecked();
    values.push_back(v);
  }
  auto value = isolate->runtime->call(scope, function->function.Get(v8i), v8::Undefined(v8i), values);
  if (!value) return ActionResult::Message{exception_text(value.error())};
  return ActionResult::Done{};
}

Result<ActionResult> SessionScriptEngine::invoke_link_callback(const IsolateId& id, std::uint64_t instance,
                                                               std::uint64_t callback, bool shift, bool ctrl,
                                                               bool alt) {
  auto* isolate = find(id);
  // Unlike the other calls, a missing isolate is no error here: a printed line can stay on screen
  // long after its package is gone.
  if (isolate == nullptr) {
    log()->warn("Dropping link callback into {}: the isolate no longer exists (the line outlived its package)",
                id.debug());
    return ActionResult::Done{};
  }
  if (instance != isolate->instance) {
    log()->warn(
        "Dropping link callback into {}: minted by isolate instance {}, live instance is {} (the line outlived an "
        "engine rebuild)",
        id.debug(), instance, isolate->instance);
    return ActionResult::Done{};
  }
  mark_isolate_ready(id);
  script::ScriptRuntime::Scope scope(*isolate->runtime);
  auto* v8i = scope.isolate();
  v8::Local<v8::Function> handler;
  // A callback number the setup does not know ends the call as done, without a message. The V8
  // scope must be open already, as the lookup creates a local handle.
  if (!in_.setup->link_callback(isolate->runtime->op_state(), v8i, callback).ToLocal(&handler)) {
    return ActionResult::Done{};
  }
  in_.setup->set_interop_depth(isolate->runtime->op_state(), 0);
  auto context = scope.context();
  // The handler gets one plain object with the three modifier keys as booleans, for example
  // {shift: true, ctrl: false, alt: false}.
  auto event = v8::Object::New(v8i);
  ignore(event->CreateDataProperty(context, v8::String::NewFromUtf8Literal(v8i, "shift"), v8::Boolean::New(v8i, shift)));
  ignore(event->CreateDataProperty(context, v8::String::NewFromUtf8Literal(v8i, "ctrl"), v8::Boolean::New(v8i, ctrl)));
  ignore(event->CreateDataProperty(context, v8::String::NewFromUtf8Literal(v8i, "alt"), v8::Boolean::New(v8i, alt)));
  v8::Local<v8::Value> args[] = {event};
  auto value = isolate->runtime->call(scope, handler, v8::Undefined(v8i), args);
  // The return value is dropped: a string from a link handler is not sent as a line, unlike one
  // from run_script().
  if (!value) return ActionResult::Message{exception_text(value.error())};
  return ActionResult::Done{};
}

void SessionScriptEngine::set_is_captured(const IsolateId& id, bool captured) {
  if (auto* isolate = find(id)) in_.setup->set_captured(isolate->runtime->op_state(), captured);
}

bool SessionScriptEngine::get_is_captured(const IsolateId& id) const {
  auto* isolate = find(id);
  // An isolate that does not exist counts as not captured, and setting the flag on one does
  // nothing.
  return isolate != nullptr && in_.setup->captured(isolate->runtime->op_state());
}

// --- termination ---------------------------------------------------------------

void SessionScriptEngine::enter_termination(const script::ScriptRuntime& runtime) {
  // Termination is optional. Without it nothing is registered, and the session has no handle here
  // to stop a running script.
  if (!in_.termination) return;
  // The handle outlives the runtime safely: the session may end it late.
  in_.termination->enter([handle = runtime.termination_handle()] { handle->terminate(); });
}

}  // namespace korvel::scripting
