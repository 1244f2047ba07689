/*
 * Builds a session's script isolates one after another: first the main one, with the user's
 * modules and the trusted packages, then one for each sandboxed package that can be had. start
 * begins the main load; advance, the loop behind start and resume, takes in a finished load,
 * begins the next, and returns while a module set is still being fetched. One load at a time is
 * under way, described by loading_, loading_id_, loading_set_ and refused_. A sandboxed package
 * that fails costs a notice and its own isolate, while a main isolate that cannot be created ends
 * the build with an error.
 */
#include "core/session_engine/isolate_builder.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "base/log.h"
#include "core/config/settings.h"
#include "core/package_plan/lock.h"
#include "core/runtime/inspector_address.h"
#include "core/ops/param_source.h"
#include "core/store/runtime_catalogue.h"
#include "script/modules/script_module_loader.h"
#include "script/js_runtime/script_error.h"
#include "script/package/package_names.h"

namespace korvel::session_engine {

using session::RuntimeAction;

namespace {

// A package is one part of a session: it gets less room than the user's
// own main isolate.
constexpr script::js_runtime::ScriptMemoryLimits kPackageMemory{std::size_t{256} << 20, std::size_t{512} << 20};

// The logger is looked up once, on first use, and the static keeps it for the life of the program.
const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger(std::string(kEngineLogTarget));
  return l;
}

constexpr std::string_view kInspectorVariable = "KORVEL_SCRIPT_INSPECTOR";

std::string address_text(const boost::asio::ip::tcp::endpoint& at) {
  return fmt::format("{}:{}", at.address().to_string(), at.port());
}

// The package part of a specifier, for notices; the text itself when it is
// no package specifier.
std::string package_name(std::string_view specifier) {
  auto parsed = script::package::KorvelSpecifier::parse(specifier);
  return parsed ? parsed->package : std::string(specifier);
}

// The variable only has to exist, whatever its value, and the settings are then not read at all.
// data() can stand for a C string here because the view covers a whole literal, which ends in a
// null character.
bool wanted_inspector(const config::Home& home) {
  if (std::getenv(kInspectorVariable.data()) != nullptr) return true;
  return config::load_settings(home).advanced_scripting_features;
}

// The isolate an automation action belongs to, for the kinds a failed
// package load takes with it.
const IsolateId* automation_isolate(const RuntimeAction& action) {
  // The result points into the action and lasts no longer than it does. Kinds not listed below
  // give null, which drop_own_actions takes as "keep", so a new automation kind that carries an
  // isolate has to be added here or its actions outlive a failed package.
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

std::string_view file_name_of(std::string_view url) { return url.substr(url.rfind('/') + 1); }

// The main module set loads as one, so one module that fails stops the
// rest: the notice says which one and where, and which modules had run
// before it (they keep what they did).
std::string module_set_notice(const Error& error, const std::vector<std::string>& loaded) {
  // Without a place in a script there is no file to name, so the notice carries only the error's
  // full text. With one, the tag says whether a package or one of the user's modules failed, and
  // the package's file or the module's position follows.
  const auto place = script::js_runtime::script_error_place(error);
  if (!place) return fmt::format("[modules] your modules did not load \u2014 {}", error.full());
  const std::string_view group = place->package ? "packages" : "modules";
  const std::string& what = place->package ? place->file : place->where;
  if (loaded.empty()) {
    return fmt::format("[{}] {} failed, so your modules did not load:\n{}", group, what,
                       script::js_runtime::format_script_error(error));
  }
  // The names are views into `loaded`, which outlives the formatting. With a.js and b.js evaluated
  // before the failure, the notice says "a.js, b.js had loaded before it".
  std::vector<std::string_view> names;
  for (const auto& url : loaded) names.push_back(file_name_of(url));
  return fmt::format("[{}] {} failed, so your other modules did not load; {} had loaded before it:\n{}", group, what,
                     fmt::join(names, ", "), script::js_runtime::format_script_error(error));
}

// The package a sandboxed isolate was built for, as its load report asks.
class ResolvedOne final : public script::js_runtime::ResolvedPackageLookup {
 public:
  // Key, version and integrity are copied, so the lookup does not depend on the resolved package
  // staying alive. Any key but this one gets no answer, which keeps the isolate's view to its own
  // package.
  explicit ResolvedOne(const script::package::ResolvedPackage& package)
      : key_(package.key()), info_{package.version, package.integrity, {}, {}, {}} {}
  std::optional<script::js_runtime::LoadedPackageInfo> get_resolved(const script::package::PackageKey& key) const override {
    if (key == key_) return info_;
    return std::nullopt;
  }

 private:
  script::package::PackageKey key_;
  script::js_runtime::LoadedPackageInfo info_;
};

// The module loader as the isolate's module host.
std::shared_ptr<script::js_runtime::ModuleHost> module_host(std::filesystem::path working_dir, script::package::ImportPolicy policy,
                                                bool web_imports_need_pin,
                                                std::shared_ptr<script::modules::PackageProvider> provider,
                                                std::shared_ptr<script::modules::Transpiler> transpiler,
                                                std::shared_ptr<const script::modules::ProducerHandles> producers,
                                                std::filesystem::path jsr_cache) {
  script::modules::ModuleLoaderOptions loader;
  // npm_root is derived from working_dir, so it has to be set before working_dir is moved from two
  // steps further on.
  loader.producer_handles = std::move(producers);
  // Each runtime keeps its npm packages in its own data folder.
  loader.npm_root = working_dir / "npm";
  loader.working_dir = std::move(working_dir);
  loader.allow_https = true;
  loader.import_policy = policy;
  loader.web_imports_need_pin = web_imports_need_pin;
  loader.package_provider = std::move(provider);
  loader.transpiler = std::move(transpiler);
  // JSR documents and files are kept with the home's caches, shared by
  // every session, so a package imported once loads again offline.
  loader.jsr.cache_dir = std::move(jsr_cache);
  return std::make_shared<script::modules::ScriptModuleLoader>(std::move(loader));
}

}  // namespace

// Isolates are not kept here: `take` receives each one as soon as its load is to begin, and `drop`
// is asked to let go of a package's isolate when its load fails.
IsolateBuilder::IsolateBuilder(const EngineInputs& in, std::filesystem::path server_dir, EngineCells cells,
                               Take take, Drop drop)
    : in_(in), server_dir_(std::move(server_dir)), cells_(std::move(cells)), take_(std::move(take)),
      drop_(std::move(drop)) {}

// The cache sits beside the server folders, not inside one: a server folder "home/alpha" gives
// "home/caches/jsr". That holds while server_dir_ has no trailing separator, as parent_path would
// then only strip the separator.
std::filesystem::path IsolateBuilder::jsr_cache_dir() const { return server_dir_.parent_path() / "caches" / "jsr"; }

// Without a notice callback the text is dropped, so callers need no check of their own.
void IsolateBuilder::notice(std::string_view text) const {
  if (in_.notice) in_.notice(text);
}

// A script that ran and then failed may have echoed first: that shows
// before the report of its failure, as it happened.
void IsolateBuilder::failure_notice(std::string_view text) const {
  if (in_.show_queued_echoes) in_.show_queued_echoes();
  notice(text);
}

// running_ lists package isolates only, each id once. The id is compared and copied before it is
// moved into take_.
void IsolateBuilder::take(IsolateId id, std::unique_ptr<EngineIsolate> isolate) {
  if (!id.is_main() && std::find(running_.begin(), running_.end(), id) == running_.end()) running_.push_back(id);
  take_(std::move(id), std::move(isolate));
}

// The trusted list is pruned by resolve_trusted before load copies it into the module set, so a
// package that cannot be resolved never reaches the main load. The closing advance also covers a
// load that was refused at once or needs no waiting.
Status IsolateBuilder::start(package_plan::IsolatePlan plan) {
  plan_ = std::move(plan);
  admit_declared_handles();
  open_providers();
  auto main = create_main();
  if (!main) return std::unexpected(main.error());
  resolve_trusted();
  load(IsolateId::main(), std::move(*main), {plan_.main_modules, plan_.trusted_specifiers});
  return advance();
}

// True only while a load is under way and its modules are still being fetched. A refused load does
// not wait, so advance can report it straight away. Once this turns false, resume carries the
// build on.
bool IsolateBuilder::waiting() const { return loading_ != nullptr && !refused_ && !loading_->module_set_fetched(); }

Status IsolateBuilder::resume() { return advance(); }

// The raw pointer is taken before the isolate is handed over, and it stays good only while the new
// owner keeps that isolate until the load is finished. A start that fails is not reported here but
// kept in refused_, so that advance treats it like any other failed load.
void IsolateBuilder::load(IsolateId id, std::unique_ptr<EngineIsolate> isolate, script::js_runtime::ModuleSet set) {
  loading_ = isolate->runtime.get();
  loading_id_ = id;
  loading_set_ = std::move(set);
  refused_.reset();
  take(std::move(id), std::move(isolate));
  if (auto st = loading_->start_loading(loading_set_, [] {}); !st) refused_ = std::move(st.error());
}

Status IsolateBuilder::advance() {
  while (!finished_ && !waiting()) {
    if (loading_ != nullptr) {
      Result<script::js_runtime::LoadReport> report =
          refused_ ? Result<script::js_runtime::LoadReport>(std::unexpected(std::move(*refused_)))
                   : loading_->finish_loading(loading_set_);
      // Skipped modules and the list of evaluated ones are read from the runtime while loading_
      // still points to it, since handling the outcome may drop the isolate.
      std::vector<script::js_runtime::SkippedModule> skipped = loading_->skipped_modules();
      evaluated_ = loading_->evaluated_before_failure();
      // Cleared before the outcome is handled, because main_loaded may begin a second load that
      // sets loading_ and refused_ anew; clearing them afterwards would lose that load.
      loading_ = nullptr;
      refused_.reset();
      if (!main_done_) {
        if (auto st = main_loaded(std::move(report), skipped); !st) {
          // Setting finished_ keeps a later resume from building packages on a session whose main
          // isolate could not be made.
          finished_ = true;
          return st;
        }
      } else {
        package_loaded(std::move(report));
      }
      continue;
    }
    // The index moves on before the package is built. build_package may return without starting a
    // load, for a malformed specifier or a missing package, and the loop then goes straight to the
    // next one. With three specifiers of which the second is malformed, the first and third are
    // still loaded.
    if ((in_.providers || shared_provider_) && next_package_ < plan_.sandboxed_specifiers.size()) {
      build_package(plan_.sandboxed_specifiers[next_package_++]);
      continue;
    }
    finish();
  }
  return {};
}

// Runs once, when nothing is loading and no package is left to build. With neither kind of
// provider the loop in advance has skipped the sandboxed packages altogether, so they get their
// notices here.
void IsolateBuilder::finish() {
  if (!in_.providers && !shared_provider_) {
    for (const auto& specifier : plan_.sandboxed_specifiers) {
      notice(fmt::format("[package] {} not loaded: no package backend for this session", package_name(specifier)));
    }
  }
  // Both totals cover the main isolate and the packages together. One module gives "Loaded 1
  // script module.", three give "Loaded 3 script modules.", and none gives no line.
  if (module_count_ != 0) {
    notice(fmt::format("Loaded {} script module{}.", module_count_, module_count_ == 1 ? "" : "s"));
  }
  if (!labels_.empty()) {
    notice(fmt::format("Loaded {} package{}: {}.", labels_.size(), labels_.size() == 1 ? "" : "s",
                       fmt::join(labels_, ", ")));
  }
  if (shared_provider_) version_notes();
  lease_ = lease_sandboxes();
  finished_ = true;
}

// Declared interop handles go into the catalogue before any script runs.
Result<std::unique_ptr<EngineIsolate>> IsolateBuilder::create_main() {
  // May run twice in one build: main_loaded calls it again when trusted packages spoil the first
  // load. It therefore takes everything from members and leaves the loading state alone. Memory
  // limits are not set here, unlike in package_options.
  auto main = std::make_unique<EngineIsolate>();
  IsolateBuild built = in_.setup->build(IsolateId::main(), std::nullopt, server_dir_, cells_);
  main->functions = built.functions;
  main->instance = built.instance;
  script::js_runtime::ScriptRuntimeOptions options;
  options.extensions = std::move(built.extensions);
  options.data_dir = server_dir_;
  options.limits = in_.limits;
  options.package_provider = main_provider_;
  options.module_host = module_host(server_dir_, script::package::ImportPolicy::Any, false, main_provider_, in_.transpiler,
                                    producer_handles_, jsr_cache_dir());
  auto runtime = script::js_runtime::ScriptRuntime::create(std::move(options));
  if (!runtime) return std::unexpected(runtime.error().context("Failed to create JS runtime"));
  main->runtime = std::move(*runtime);
  // Termination is set up before the first script is evaluated below, so even the engine's own
  // setup code runs under it.
  enter_termination(*main->runtime);
  if (wanted_inspector(*in_.home)) {
    if (auto st = start_inspector(*main); !st) return std::unexpected(st.error());
  }
  {
    // The user API object that inline bodies resolve against; the host
    // operations' entry module replaces it when present, and the widgets'
    // adds to it. Its members are fixed from here on.
    script::js_runtime::ScriptRuntime::Scope scope(*main->runtime);
    (void)main->matches.install(scope.isolate(), scope.context());
    (void)main->runtime->evaluate(
        scope, "globalThis.__korvel_user_api = globalThis.__korvel_user_api ?? {}; Object.freeze(__korvel_user_api);",
        "korvel:engine");
  }
  return main;
}

Status IsolateBuilder::main_loaded(Result<script::js_runtime::LoadReport> report,
                                   const std::vector<script::js_runtime::SkippedModule>& skipped) {
  // A trusted package whose modules cannot load takes nothing of the set
  // with it, as nothing was evaluated yet: the user's modules load again
  // without the trusted packages, in an isolate of their own.
  if (!report && !plan_.trusted_specifiers.empty() && report.error().message() == script::js_runtime::kModuleSetNotLoaded) {
    // Only a failure placed in a package leads to the second load. One placed in the user's own
    // module would come back without the packages too, so it goes on to the normal report.
    const auto place = script::js_runtime::script_error_place(report.error());
    if (place && place->package) {
      log()->warn("Failed to load trusted packages: {}", report.error().full());
      notice(fmt::format("[packages] {} failed, so your trusted packages did not load:\n{}", place->file,
                         script::js_runtime::format_script_error(report.error())));
      for (const auto& specifier : plan_.trusted_specifiers) {
        if (auto parsed = script::package::KorvelSpecifier::parse(specifier)) {
          const auto folded = parsed->package_key().folded();
          // The packages' homes leave the shared cells along with them, under the folded owner and
          // package names. The second isolate is built from the same cells, so this has to come
          // before create_main.
          cells_.homes->erase({folded.owner, folded.package});
        }
      }
      // An empty list also fails the condition above, so the second load cannot lead to a third.
      plan_.trusted_specifiers.clear();
      auto main = create_main();
      if (!main) return std::unexpected(main.error());
      load(IsolateId::main(), std::move(*main), {plan_.main_modules, {}});
      // main_done_ is still false here, so advance waits for the second load and brings its result
      // back to this method.
      return {};
    }
  }
  main_done_ = true;
  for (const auto& module : skipped) {
    const auto* package = module.error.find_detail<script::js_runtime::UnavailablePackage>();
    const std::string_view url = module.url;
    log()->warn("Module {} did not load: {}", module.url, module.error.full());
    if (package != nullptr) {
      notice(fmt::format("[modules] {} did not load \u2014 {} is not installed: {}", file_name_of(url),
                         package->specifier, module.error.full()));
    } else {
      notice(fmt::format("[modules] {} did not load \u2014 {}", file_name_of(url), module.error.full()));
    }
  }
  // A failed main load is reported but not returned as an error: the main isolate stays, and
  // advance goes on to the sandboxed packages.
  if (!report) {
    log()->warn("Failed to load main modules: {}", report.error().full());
    failure_notice(module_set_notice(report.error(), evaluated_));
  } else {
    log()->info("Loaded {} module(s) into main for session {}", report->modules.size(), in_.session_id);
    // Adds the main modules to the count and labels that finish reports; package_loaded adds those
    // of each package.
    script::js_runtime::fold_load_report(report->modules, module_count_, labels_);
  }
  if (main_provider_) stumble_notices(*main_provider_, IsolateId::main());
  if (in_.transpiler) in_.transpiler->release_garbage();
  return {};
}

// The main module set loads as one: a trusted package that cannot be had
// leaves it with its notice, so the user's own modules still run.
void IsolateBuilder::resolve_trusted() {
  if (!main_provider_) return;
  std::erase_if(plan_.trusted_specifiers, [&](const std::string& specifier) {
    auto parsed = script::package::KorvelSpecifier::parse(specifier);
    // A specifier that does not parse stays in the list and is left to the module loader to judge.
    if (!parsed) return false;
    auto resolved = main_provider_->resolve_package(parsed->package_key(), std::nullopt);
    if (resolved) return false;
    notice(fmt::format("[package] {} not loaded \u2014 {}", parsed->package, resolved.error().full()));
    const auto folded = parsed->package_key().folded();
    cells_.homes->erase({folded.owner, folded.package});
    return true;
  });
}

Status IsolateBuilder::start_inspector(EngineIsolate& main) {
  // Port 0 asks the system for a free port, which is why the address is read back from the started
  // inspector before it is logged and registered.
  script::inspector::InspectorOptions options{{boost::asio::ip::make_address_v4("127.0.0.1"), 0}, "korvel", {}};
  options.url = plan_.main_modules.empty() ? std::string("korvel:main") : plan_.main_modules.front();
  // Reloaded scripts listen where the session's did, at the same target.
  const auto before = runtime::registry::previous_inspector_endpoint(in_.session_id);
  std::string token;
  if (before) {
    options.address = before->address;
    token = before->token;
  }
  auto inspector = script::inspector::ScriptInspector::start(*main.runtime, options, token);
  // The second try is made only when an earlier endpoint was asked for, as its port may be taken
  // by now. It keeps the address and token and gives up just the port. A first start that fails
  // has nothing to fall back on and ends the main isolate's creation.
  if (!inspector && before) {
    log()->warn("Script inspector for session {} cannot listen at {} again, so its address changes: {}",
                in_.session_id, address_text(before->address), inspector.error().full());
    options.address.port(0);
    inspector = script::inspector::ScriptInspector::start(*main.runtime, options, token);
  }
  if (!inspector) return std::unexpected(inspector.error().context("Failed to create JS runtime"));
  main.inspector = std::move(*inspector);
  const std::string at = address_text(main.inspector->address());
  log()->info("Script inspector for session {} listening at {} -- debug with: korvel_inspector {}",
              in_.session_id, at, at);
  runtime::registry::set_inspector_address(in_.session_id, main.inspector->address());
  // Kept apart from the displayed address, with the token, so that the next start for this session
  // finds it through previous_inspector_endpoint.
  runtime::registry::keep_inspector_endpoint(in_.session_id, {main.inspector->address(), main.inspector->token()});
  return {};
}

void IsolateBuilder::build_package(const std::string& specifier) {
  // The lock is read once, for the first package, and reused for the rest. One that cannot be read
  // counts as empty: no entry matches, so the packages go on with no consented permissions.
  if (!lock_) {
    auto loaded = package_plan::load_lock(server_dir_);
    lock_ = loaded ? std::move(*loaded) : package_plan::SharedPackageLock{};
  }
  const package_plan::SharedPackageLock& lock = *lock_;
  auto parsed = script::package::KorvelSpecifier::parse(specifier);
  if (!parsed) {
    log()->warn("Skipping sandboxed package with malformed specifier {}", specifier);
    return;
  }
  const std::string& name = parsed->package;
  const script::package::PackageKey key = parsed->package_key();
  // Without providers from outside, each package gets a fresh one from the shared provider and its
  // version is settled here. advance calls this method only when one of the two exists, so
  // shared_provider_ is not null in that case.
  const bool own = !in_.providers;
  auto provider = own ? shared_provider_->fresh() : in_.providers->package_provider(key);
  if (!provider) {
    notice(fmt::format("[package] {} not loaded: no package backend for this session", name));
    return;
  }
  provider->set_home_packages({key});

  script::package::PackagePermissions consented;
  // Consent is matched on the exact specifier text. No match, or an entry without consent, leaves
  // the default permissions, and with several matches the last one counts.
  for (const auto& entry : lock.packages) {
    if (entry.specifier == specifier && entry.consented_permissions) consented = *entry.consented_permissions;
  }
  const bool local = provider->is_local_override(key);
  if (own && !settle_version(*provider, specifier, name, consented, local)) return;

  auto resolved = provider->resolve_package(key, std::nullopt);
  if (!resolved) {
    notice(fmt::format("[package] {} not loaded \u2014 {}", name, resolved.error().full()));
    return;
  }
  const auto& package = **resolved;
  // The id comes from the resolved package, not from the specifier, so it carries the version that
  // was really chosen.
  IsolateId id = IsolateId::package(package.owner, package.package, package.version);
  const script::package::PackagePermissions grant = package_grant(name, consented, local);

  // The data folder is the package's own across versions; a failure leaves
  // the isolate without one, as a folder it cannot write would.
  std::filesystem::path data_dir = package_plan::sandbox_storage_root(server_dir_, package.owner, package.package) / "data";
  if (auto made = package_plan::create_sandbox_data_dir(server_dir_, package.owner, package.package)) data_dir = *made;

  IsolateBuild built = in_.setup->build(id, grant.korvel, data_dir, cells_);
  auto isolate = std::make_unique<EngineIsolate>();
  isolate->functions = built.functions;
  isolate->instance = built.instance;
  // The provider is copied into the options here, so the module host and package_ share it; it may
  // be moved only afterwards. The extensions are filled in separately because package_options does
  // not know the build.
  script::js_runtime::ScriptRuntimeOptions options = package_options(package, grant, data_dir, provider);
  options.extensions = std::move(built.extensions);
  auto runtime = script::js_runtime::ScriptRuntime::create(std::move(options));
  if (!runtime) {
    notice(fmt::format("[package] {} failed to start its isolate \u2014 {}", name, runtime.error().full()));
    return;
  }
  isolate->runtime = std::move(*runtime);
  enter_termination(*isolate->runtime);
  {
    // Before any of the package's code runs (see `MatchesObjects::install`).
    script::js_runtime::ScriptRuntime::Scope scope(*isolate->runtime);
    (void)isolate->matches.install(scope.isolate(), scope.context());
  }
  // package_loaded reads package_ when this load ends, so it has to be set before load. A load
  // that is refused at once is no exception, as it too is reported from there.
  package_ = PackageLoad{name, std::move(provider), own};
  load(std::move(id), std::move(isolate), {{}, {specifier}});
}

void IsolateBuilder::package_loaded(Result<script::js_runtime::LoadReport> report) {
  PackageLoad package = std::move(*package_);
  package_.reset();
  // A copy, because the id is still needed after drop_ and after the next load has a new
  // loading_id_.
  const IsolateId id = loading_id_;
  if (!report) {
    // A script error names the package's file and line, as the user's own
    // modules' do.
    if (const auto place = script::js_runtime::script_error_place(report.error())) {
      failure_notice(fmt::format("[package] {} failed to load \u2014 {}:\n{}", package.name, place->where,
                                 script::js_runtime::format_script_error(report.error())));
    } else {
      failure_notice(fmt::format("[package] {} failed to load \u2014 {}", package.name, report.error().full()));
    }
    // Everything that names the isolate goes first: its queued automation actions, its
    // subscriptions and its place in running_. The isolate itself is dropped last.
    drop_own_actions(id);
    if (cells_.subscribers && cells_.messages) session::forget_isolate(*cells_.subscribers, *cells_.messages, id);
    std::erase(running_, id);
    drop_(id);
    return;
  }
  script::js_runtime::fold_load_report(report->modules, module_count_, labels_);
  stumble_notices(*package.provider, id);
  // Only providers whose versions were settled here are kept, for version_notes to question once
  // the last package is done.
  if (package.own) own_providers_.push_back(std::move(package.provider));
}

// Solves the package's version within what the user consented to; false,
// with a notice, when no version can load.
// A package of the user's own runs with what its manifest asks for.
script::package::PackagePermissions IsolateBuilder::package_grant(const std::string& name,
                                                         const script::package::PackagePermissions& consented,
                                                         bool local) const {
  script::package::PackagePermissions grant = consented;
  // For a local package the consent is set aside entirely. If the manifest cannot be loaded, or
  // there is no service to load it, the grant stays empty.
  if (local) {
    grant = {};
    if (in_.plan_services.load_local_package) {
      auto found = in_.plan_services.load_local_package(name);
      if (found && *found) grant = (*found)->manifest.permissions;
    }
  }
  return grant;
}

// A sandboxed isolate's runtime options, but for its extensions.
script::js_runtime::ScriptRuntimeOptions IsolateBuilder::package_options(
    const script::package::ResolvedPackage& package, const script::package::PackagePermissions& grant,
    const std::filesystem::path& data_dir, std::shared_ptr<package_plan::KorvelPackageProvider> provider) const {
  const auto options_of = package_plan::sandbox_permission_options(grant, data_dir);
  script::js_runtime::PermissionOptions permissions;
  permissions.allow_net = options_of.allow_net;
  permissions.allow_read = options_of.allow_read;
  permissions.allow_write = options_of.allow_write;
  permissions.allow_env = options_of.allow_env;

  script::js_runtime::ScriptRuntimeOptions options;
  // This folder depends on the version, so two versions of a package do not share npm files,
  // whereas web storage is found by owner and package alone and carries over to a new version. The
  // `data_dir` parameter is a third place and only shapes the permissions.
  options.data_dir = package_plan::isolate_dir(server_dir_, package.owner, package.package, package.version);
  options.webstorage_dir = package_plan::sandbox_storage_root(server_dir_, package.owner, package.package) / "webstorage";
  options.permissions = script::js_runtime::PermissionContainer::from_options(permissions);
  options.limits = in_.limits;
  options.memory = kPackageMemory;
  options.package_provider = std::make_shared<ResolvedOne>(package);
  // Unlike the main isolate, which passes ImportPolicy::Any and false, a package imports under its
  // granted policy and its web imports need a pin.
  options.module_host = module_host(options.data_dir, grant.import_policy, true, std::move(provider), in_.transpiler,
                                    producer_handles_, jsr_cache_dir());
  return options;
}

// A package that failed to load takes its queued automation actions with it.
void IsolateBuilder::drop_own_actions(const IsolateId& id) {
  // An action without an isolate of its own, or with another's, stays in the queue in its order.
  if (!in_.own_actions) return;
  std::erase_if(*in_.own_actions, [&](const RuntimeAction& action) {
    const IsolateId* owner = automation_isolate(action);
    return owner != nullptr && *owner == id;
  });
}

// What the solves changed or could not unify, the shared provider first.
void IsolateBuilder::version_notes() {
  // The pointers are borrowed for this call. The first is never null, as finish calls this only
  // with a shared provider. The two loops are kept apart so that the updates of all providers are
  // shown before the first warning about coexisting versions.
  std::vector<package_plan::KorvelPackageProvider*> providers{shared_provider_.get()};
  for (const auto& own : own_providers_) providers.push_back(own.get());
  for (auto* provider : providers) {
    for (const auto& update : provider->take_version_updates()) {
      notice(fmt::format("[package] {} updated {} \u2192 {}", package_name(update.specifier), update.previous,
                         update.current));
    }
  }
  for (auto* provider : providers) {
    for (const auto& found : provider->take_coexisting_versions()) {
      notice(fmt::format("[package] warning: {} loaded at {} coexisting versions ({}) \u2014 side effects may "
                         "collide; consider forking or pinning",
                         found.package, found.versions.size(), fmt::join(found.versions, ", ")));
    }
  }
}

// Both the handler and the termination list are optional, and each is used without the other.
void IsolateBuilder::enter_termination(script::js_runtime::ScriptRuntime& runtime) {
  if (in_.unresponsive) runtime.set_unresponsive_handler(in_.unresponsive);
  if (!in_.termination) return;
  // The handle outlives the runtime safely: the session may end it late.
  in_.termination->enter([handle = runtime.termination_handle()] { handle->terminate(); });
}

}  // namespace korvel::session_engine
