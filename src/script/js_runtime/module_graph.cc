// The module graph of a runtime: fetch every module through the module host
// (or from the extensions), compile it, link the graph, evaluate it; dynamic
// import() and import.meta.

#include <deque>
#include <unordered_set>

#include <fmt/format.h>

#include "base/base64.h"
#include "script/js_runtime/runtime_impl.h"

namespace korvel::script::js_runtime {
namespace {

constexpr std::string_view kExtScheme = "ext:";
// This URL has no source text: compile_module builds it as a synthetic module out of the ops
// table, and resolve accepts it without looking in ext_modules.
constexpr std::string_view kOpsModule = "ext:core/ops";

// V8 calls this synchronously while it links, so nothing can be fetched here. The answer takes two
// lookups: the referrer's resolved map leads from the specifier to a URL, and modules leads from
// the URL to the record. GraphLoad must have filled both before instantiate runs; a miss throws,
// and InstantiateModule then reports failure.
v8::MaybeLocal<v8::Module> resolve_callback(v8::Local<v8::Context> context, v8::Local<v8::String> specifier,
                                            v8::Local<v8::FixedArray>, v8::Local<v8::Module> referrer) {
  auto* isolate = context->GetIsolate();
  auto& impl = ScriptRuntime::Impl::of(isolate);
  const std::string spec = to_std_string(isolate, specifier);
  auto record = impl.record_of(referrer);
  if (record) {
    auto resolved = record->resolved.find(spec);
    if (resolved != record->resolved.end()) {
      auto target = impl.modules.find(resolved->second);
      if (target != impl.modules.end()) return target->second->module.Get(isolate);
    }
  }
  throw_error(isolate, fmt::format("module {} was not loaded before linking", spec));
  return {};
}

// Runs when a JSON module is evaluated: the value that compile_module parsed and kept in the
// record becomes the default export. V8 expects a promise from these steps, and one that is
// already resolved gives importers nothing to wait for.
v8::MaybeLocal<v8::Value> json_module_steps(v8::Local<v8::Context> context, v8::Local<v8::Module> module) {
  auto* isolate = context->GetIsolate();
  auto& impl = ScriptRuntime::Impl::of(isolate);
  auto record = impl.record_of(module);
  if (!record) {
    throw_error(isolate, "JSON module without its value");
    return {};
  }
  if (module->SetSyntheticModuleExport(isolate, v8_text(isolate, "default"), record->json.Get(isolate))
          .IsNothing()) {
    return {};
  }
  auto resolver = v8::Promise::Resolver::New(context).ToLocalChecked();
  discard(resolver->Resolve(context, v8::Undefined(isolate)));
  return resolver->GetPromise();
}

// Sets one export per entry of ops. compile_module declared the export names from the same table,
// and V8 throws on an export that was not declared, so ops must not gain entries between compiling
// this module and evaluating it.
v8::MaybeLocal<v8::Value> ops_module_steps(v8::Local<v8::Context> context, v8::Local<v8::Module> module) {
  auto* isolate = context->GetIsolate();
  auto& impl = ScriptRuntime::Impl::of(isolate);
  for (const auto& [name, function] : impl.ops) {
    if (module->SetSyntheticModuleExport(isolate, v8_text_or_empty(isolate, name), function.Get(isolate)).IsNothing()) {
      return {};
    }
  }
  auto resolver = v8::Promise::Resolver::New(context).ToLocalChecked();
  discard(resolver->Resolve(context, v8::Undefined(isolate)));
  return resolver->GetPromise();
}

// Queues the request and hands the script a pending promise. run_dynamic_imports later takes the
// queue, and settle_import resolves or rejects the promise through the stored resolver. Code
// without a resource name gets an empty referrer.
v8::MaybeLocal<v8::Promise> dynamic_import_callback(v8::Local<v8::Context> context, v8::Local<v8::Data>,
                                                    v8::Local<v8::Value> resource_name,
                                                    v8::Local<v8::String> specifier, v8::Local<v8::FixedArray>) {
  auto* isolate = context->GetIsolate();
  auto& impl = ScriptRuntime::Impl::of(isolate);
  v8::Local<v8::Promise::Resolver> resolver;
  if (!v8::Promise::Resolver::New(context).ToLocal(&resolver)) return {};
  // Loading runs in the event loop's next turn, never inside the script
  // that asked for it.
  impl.dynamic_imports.push_back({v8::Global<v8::Promise::Resolver>(isolate, resolver),
                                  to_std_string(isolate, specifier),
                                  resource_name.IsEmpty() ? std::string() : to_std_string(isolate, resource_name)});
  return resolver->GetPromise();
}

// The module's URL travels as the function's data, so the referrer stays the module that owns this
// import.meta even when script passes the function elsewhere. It resolves at once and loads
// nothing; a failure is thrown, not returned as a rejected promise.
void import_meta_resolve(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* isolate = info.GetIsolate();
  auto& impl = ScriptRuntime::Impl::of(isolate);
  const std::string referrer = to_std_string(isolate, info.Data());
  if (info.Length() < 1) {
    throw_type_error(isolate, "import.meta.resolve needs a specifier");
    return;
  }
  auto url = impl.resolve(to_std_string(isolate, info[0]), referrer, ResolutionKind::DynamicImport);
  if (!url) {
    throw_op_error(isolate, url.error());
    return;
  }
  info.GetReturnValue().Set(v8_text_or_empty(isolate, *url));
}

// V8 calls this when a module first touches import.meta. The same URL string serves as the url
// property and as the data that import_meta_resolve reads back as its referrer.
void import_meta_callback(v8::Local<v8::Context> context, v8::Local<v8::Module> module, v8::Local<v8::Object> meta) {
  auto* isolate = context->GetIsolate();
  auto& impl = ScriptRuntime::Impl::of(isolate);
  auto record = impl.record_of(module);
  if (!record) return;
  auto url = v8_text_or_empty(isolate, record->url);
  discard(meta->CreateDataProperty(context, v8_text(isolate, "url"), url));
  v8::Local<v8::Function> resolve;
  if (v8::Function::New(context, import_meta_resolve, url).ToLocal(&resolve)) {
    discard(meta->CreateDataProperty(context, v8_text(isolate, "resolve"), resolve));
  }
}

}  // namespace

void ScriptRuntime::Impl::install_module_callbacks() {
  isolate->SetHostImportModuleDynamicallyCallback(dynamic_import_callback);
  isolate->SetHostInitializeImportMetaObjectCallback(import_meta_callback);
}

// Identity hashes may collide, so the hash just narrows the search and comparing the handles
// decides. Gives null when no entry matches, which the callers above check.
std::shared_ptr<ModuleRecord> ScriptRuntime::Impl::record_of(v8::Local<v8::Module> module) const {
  auto [first, last] = modules_by_hash.equal_range(module->GetIdentityHash());
  for (auto it = first; it != last; ++it) {
    if (it->second->module == module) return it->second;
  }
  return nullptr;
}

// Makes a module and its record without linking or running it. The record goes into
// modules_by_hash, which record_of needs during linking and evaluation, but not into modules: the
// callers in this file do that, under the URLs they choose. The ops URL is tested before the kind,
// so the kind passed for it does not matter.
Result<std::shared_ptr<ModuleRecord>> ScriptRuntime::Impl::compile_module(v8::Local<v8::Context> context,
                                                                          const std::string& url, ModuleKind kind,
                                                                          const std::string& code) {
  v8::HandleScope scope(isolate);
  v8::TryCatch try_catch(isolate);
  auto record = std::make_shared<ModuleRecord>();
  record->url = url;
  v8::Local<v8::Module> module;
  if (url == kOpsModule) {
    std::vector<v8::Local<v8::String>> names;
    for (const auto& [name, function] : ops) names.push_back(v8_text_or_empty(isolate, name));
    module = v8::Module::CreateSyntheticModule(isolate, v8_text_or_empty(isolate, url), names, ops_module_steps);
  } else if (kind == ModuleKind::Json) {
    v8::Local<v8::String> text;
    if (!v8_text(isolate, code).ToLocal(&text)) return make_error(fmt::format("{} is too large to load", url));
    v8::Local<v8::Value> value;
    // Parsing here rather than at evaluation makes malformed JSON a load error that names this
    // URL, before the module can be linked.
    if (!v8::JSON::Parse(context, text).ToLocal(&value)) {
      return std::unexpected(exception_error(context, try_catch.Exception(), try_catch.Message(), false, url));
    }
    record->json.Reset(isolate, value);
    module = v8::Module::CreateSyntheticModule(isolate, v8_text_or_empty(isolate, url), {v8_text(isolate, "default")},
                                               json_module_steps);
  } else {
    v8::Local<v8::String> text;
    if (!v8_text(isolate, code).ToLocal(&text)) return make_error(fmt::format("{} is too large to load", url));
    // The last flag marks the text as an ES module, which CompileModule requires. The resource
    // name is what stack traces show and what V8 hands to dynamic_import_callback as the referrer.
    v8::ScriptOrigin origin(isolate, v8_text_or_empty(isolate, url), 0, 0, false, -1, v8::Local<v8::Value>(), false,
                            false, true);
    v8::ScriptCompiler::Source source(text, origin);
    if (!v8::ScriptCompiler::CompileModule(isolate, &source).ToLocal(&module)) {
      return std::unexpected(caught_error(context, try_catch));
    }
  }
  record->module.Reset(isolate, module);
  modules_by_hash.emplace(module->GetIdentityHash(), record);
  return record;
}

Result<std::string> ScriptRuntime::Impl::resolve(std::string_view specifier, std::string_view referrer,
                                                 ResolutionKind kind) {
  if (specifier.starts_with(kExtScheme)) {
    // Only the program's own modules reach ops and extension internals.
    if (!referrer.starts_with(kExtScheme)) {
      return make_error(fmt::format("{} may only be imported by the program's own modules", specifier));
    }
    if (specifier != kOpsModule && !ext_modules.contains(std::string(specifier))) {
      return make_error(fmt::format("unknown extension module {}", specifier));
    }
    return std::string(specifier);
  }
  if (!options.module_host) return make_error(fmt::format("no module loader to resolve {}", specifier));
  return options.module_host->resolve(specifier, referrer, kind);
}

// The URL asked for and the one the host reports may differ. When a request for A loads B, one
// record is filed under both, so a later request for either finds the same module and its code is
// evaluated once rather than once per name.
Result<std::shared_ptr<ModuleRecord>> ScriptRuntime::Impl::register_loaded(v8::Local<v8::Context> context,
                                                                           const std::string& url,
                                                                           LoadedModule loaded) {
  // B may already be known from an earlier request under another URL. The new URL is then pointed
  // at the existing record and the code just loaded is dropped; compiling it again would give a
  // second instance with its own state.
  if (auto known = modules.find(loaded.url); known != modules.end()) {
    modules[url] = known->second;
    return known->second;
  }
  if (loaded.source_map) {
    // A source map that does not read only costs mapped positions.
    if (auto map = js_runtime::SourceMap::parse(*loaded.source_map)) source_maps.insert_or_assign(loaded.url, std::move(*map));
    // Debuggers read the map from the code itself, so they show and break
    // in the source as written. A comment after the last line moves no
    // position.
    if (loaded.kind == ModuleKind::JavaScript) {
      // JSON is left out because an appended comment would keep it from parsing. The leading
      // newline starts a fresh line even if the code does not end with one, and all of this has to
      // happen before compile_module reads the code.
      loaded.code += "\n//# sourceMappingURL=data:application/json;base64,";
      loaded.code += base64_encode(*loaded.source_map);
    }
  }
  auto record = compile_module(context, loaded.url, loaded.kind, loaded.code);
  if (!record) return record;
  modules[loaded.url] = *record;
  modules[url] = *record;
  return record;
}

// The synchronous way to a module, tried in the order known record, extension, Node builtin,
// module host. Extension modules are filed under the URL asked for; what the host loads goes
// through register_loaded, which also handles a changed URL.
Result<std::shared_ptr<ModuleRecord>> ScriptRuntime::Impl::fetch(v8::Local<v8::Context> context,
                                                                 const std::string& url,
                                                                 std::optional<std::string_view> referrer) {
  if (auto known = modules.find(url); known != modules.end()) return known->second;
  if (url.starts_with(kExtScheme)) {
    // The lookup with at relies on the URL having been checked against ext_modules before, as
    // resolve and evaluate_extension_entry do. The ops module is excepted since it has no source
    // there.
    const auto code = url == kOpsModule ? std::string() : ext_modules.at(url);
    auto record = compile_module(context, url, ModuleKind::JavaScript, code);
    if (!record) return record;
    modules[url] = *record;
    return record;
  }
  if (auto builtin = node_builtin_module(context, url)) return *builtin;
  auto loaded = options.module_host->load(url, referrer);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  return register_loaded(context, url, std::move(*loaded));
}

// Gives the host a way to bring its answers back: the work is put in the mailbox and runs when the
// runtime takes its items. The function captures its own copy of the mailbox pointer and not the
// Impl, so posting does not go through this object.
PostToRuntime ScriptRuntime::Impl::poster() {
  return [mailbox = mailbox](std::function<void()> work) {
    mailbox->post([work = std::move(work)](v8::Local<v8::Context>) { work(); });
  };
}

// May call done before it returns: ext: specifiers and a runtime without a host are settled on the
// spot by resolve. Callers therefore have to finish their bookkeeping before they call this.
void ScriptRuntime::Impl::resolve_async(const std::string& specifier, const std::string& referrer,
                                        ResolutionKind kind, Answer<std::string> done) {
  if (specifier.starts_with(kExtScheme) || !options.module_host) return done(resolve(specifier, referrer, kind));
  options.module_host->resolve_async(specifier, referrer, kind, poster(), std::move(done));
}

// Known, extension and Node builtin modules are answered inside the call, the rest after the
// host's load. As with resolve_async, callers must be ready for done to run before this returns.
void ScriptRuntime::Impl::fetch_async(const std::string& url, const std::string& referrer, RecordAnswer done) {
  if (auto known = modules.find(url); known != modules.end()) return done(known->second);
  if (url.starts_with(kExtScheme) || is_node_builtin_url(url) || !options.module_host) {
    v8::HandleScope scope(isolate);
    return done(fetch(context.Get(isolate), url, referrer));
  }
  auto& waiting = loading[url];
  waiting.push_back(std::move(done));
  // The first waiter starts the load and later ones join it. If two graphs want the same URL at
  // the same time, the second sees a size of 2 and returns, and the one load_async answers both.
  if (waiting.size() > 1) return;
  options.module_host->load_async(url, referrer, poster(), [this, url](Result<LoadedModule> loaded) {
    v8::HandleScope scope(isolate);
    Result<std::shared_ptr<ModuleRecord>> record =
        loaded ? register_loaded(context.Get(isolate), url, std::move(*loaded))
               : Result<std::shared_ptr<ModuleRecord>>(std::unexpected(std::move(loaded.error())));
    // The waiters are taken out of the map before one is called, because a waiter can come back
    // into fetch_async and change loading during the loop. After a successful load the record is
    // already in modules, so a renewed request for this URL is answered from there.
    auto node = loading.extract(url);
    if (node.empty()) return;
    for (auto& waiter : node.mapped()) waiter(record);
  });
}

// One walk over a module graph: each module's imports are resolved and
// fetched as they are found, all at once, and the walk ends when nothing it
// asked for is still on its way. Holds URLs, never V8 handles, since an
// answer may come back after the runtime is gone.
struct GraphLoad : std::enable_shared_from_this<GraphLoad> {
  ScriptRuntime::Impl* impl = nullptr;
  std::string root;
  std::function<void(Status)> done;
  // Needed for cycles and shared imports: if a.js imports b.js and b.js imports a.js, the second
  // a.js is dropped in drive instead of being walked again without end.
  std::unordered_set<std::string> visited;
  std::deque<std::string> to_visit;
  // Answers still owed to this walk, counted for resolving and for fetching alike. Once it is zero
  // and to_visit is empty, nothing is left that could add more work.
  int pending = 0;
  // Set while drive loops. A fetch answered on the spot calls drive from inside visit; that nested
  // call returns at once and the outer loop takes up the URL, so the stack does not grow with the
  // depth of the graph and settle cannot end the walk halfway through a module's imports.
  bool driving = false;
  // Makes done run at most once. After the first failure, answers still arriving lower pending and
  // do nothing else.
  bool finished = false;
  // Whether a failed import is named in the error: for a user module's
  // graph, whose failure is reported to the user as that module's.
  bool name_imports = false;

  void fail(Error error) {
    if (finished) return;
    finished = true;
    done(std::unexpected(std::move(error)));
  }
  void fail_import(Error error, const std::string& specifier, std::string_view referrer) {
    if (!name_imports) return fail(std::move(error));
    const std::string_view file = referrer.substr(referrer.rfind('/') + 1);
    fail(std::move(error).context(fmt::format("the import of \"{}\" in {} failed", specifier, file)));
  }
  void settle() {
    if (finished || driving || pending != 0 || !to_visit.empty()) return;
    finished = true;
    done({});
  }
  void drive() {
    if (driving) return;
    driving = true;
    while (!finished && !to_visit.empty()) {
      std::string url = std::move(to_visit.front());
      to_visit.pop_front();
      if (visited.insert(url).second) visit(url);
    }
    driving = false;
    // A root without imports leaves nothing pending, so no later answer would come to end the
    // walk; this call does.
    settle();
  }
  // A module this graph needs, loaded or on its way.
  void want(const std::string& url, const std::string& referrer, const std::string& specifier) {
    // Counted before the request goes out, since the answer may come back inside fetch_async and
    // lower the count at once.
    ++pending;
    // The callback holds a shared pointer to the walk. load_graph keeps none once it returns, so
    // the outstanding callbacks are what keeps this object alive.
    impl->fetch_async(url, referrer, [self = shared_from_this(), referrer,
                                      specifier](Result<std::shared_ptr<ModuleRecord>> record) {
      --self->pending;
      if (self->finished) return;
      if (!record) return self->fail_import(std::move(record.error()), specifier, referrer);
      // The record's own URL is queued, not the one asked for. Two URLs that lead to the same
      // module thus count as one entry in visited.
      self->to_visit.push_back((*record)->url);
      self->drive();
    });
  }
  void visit(const std::string& url) {
    auto found = impl->modules.find(url);
    if (found == impl->modules.end()) return;
    // A copy of the pointer, since a fetch answered during the loop below can add to modules and
    // so may invalidate the iterator.
    const std::shared_ptr<ModuleRecord> record = found->second;
    v8::HandleScope scope(impl->isolate);
    auto context = impl->context.Get(impl->isolate);
    auto module = record->module.Get(impl->isolate);
    // Synthetic modules, which here are JSON and the ops table, import nothing, so the walk ends
    // at them.
    if (!module->IsSourceTextModule()) return;
    auto requests = module->GetModuleRequests();
    // Imports written in the synthetic set module are the user's entry points and are resolved as
    // main modules. In a graph rooted anywhere else, even at a user's own file, they are static
    // imports.
    const auto kind = url == root && url == kModuleSetUrl ? ResolutionKind::MainModule
                                                                       : ResolutionKind::StaticImport;
    std::vector<std::string> specifiers;
    for (int i = 0; i < requests->Length(); ++i) {
      auto request = requests->Get(context, i).As<v8::ModuleRequest>();
      specifiers.push_back(to_std_string(impl->isolate, request->GetSpecifier()));
    }
    for (const std::string& specifier : specifiers) {
      if (finished) return;
      // An earlier walk may have resolved this import already, as when the set's root reaches
      // modules that fetch_user_modules went through. The stored target spares the host a second
      // question, but the import is still followed, because that earlier walk may have failed or
      // be unfinished.
      if (auto known = record->resolved.find(specifier); known != record->resolved.end()) {
        want(known->second, url, specifier);
        continue;
      }
      ++pending;
      impl->resolve_async(specifier, url, kind,
                          [self = shared_from_this(), url, specifier](Result<std::string> target) {
                            --self->pending;
                            if (self->finished) return;
                            if (!target) return self->fail_import(std::move(target.error()), specifier, url);
                            auto from = self->impl->modules.find(url);
                            if (from == self->impl->modules.end()) return self->fail(Error("module graph changed while it loaded"));
                            // This is the entry that resolve_callback reads at link time, keyed by
                            // the specifier exactly as written. It has to be stored before want,
                            // which can complete the walk and call done, and done may link the
                            // graph straight away.
                            from->second->resolved[specifier] = *target;
                            self->want(*target, url, specifier);
                            self->settle();
                          });
    }
  }
};

// The root must already be in modules: visit passes over a URL it does not find, and the walk
// would then end as a success. If the whole graph is loaded already, done runs before this
// returns.
void ScriptRuntime::Impl::load_graph(const std::string& root_url, std::function<void(Status)> done,
                                     bool name_imports) {
  auto load = std::make_shared<GraphLoad>();
  load->impl = this;
  load->name_imports = name_imports;
  load->root = root_url;
  load->done = std::move(done);
  load->to_visit.push_back(root_url);
  load->drive();
}

// Blocks the caller and runs posted work until finished() holds or the runtime is terminated. An
// error from one item goes to uncaught and does not stop the others or the wait. The wait on the
// mailbox may time out with nothing posted, which just leads to another round of checks.
Status ScriptRuntime::Impl::pump_until(const std::function<bool()>& finished) {
  v8::HandleScope scope(isolate);
  auto current = context.Get(isolate);
  while (!finished()) {
    if (termination->terminated.load()) return std::unexpected(Error::terminated());
    std::vector<std::function<void(v8::Local<v8::Context>)>> work;
    {
      std::unique_lock lock(mailbox->mutex);
      // A slice at a time, so an ended runtime stops waiting soon.
      mailbox->ready.wait_for(lock, std::chrono::milliseconds(100), [&] { return !mailbox->items.empty(); });
      // The items are swapped out under the lock and run after it is released, so they can post
      // new work themselves without blocking on the mutex. What they post waits for the next
      // round, after finished() has been asked again.
      work.swap(mailbox->items);
      mailbox->has_items.store(false, std::memory_order_relaxed);
    }
    for (auto& item : work) {
      auto result = guarded(current, [&]() -> v8::MaybeLocal<v8::Value> {
        item(current);
        return v8::Undefined(isolate);
      });
      if (!result) uncaught.push_back(std::move(result.error()));
    }
  }
  return {};
}

// The blocking form of load_graph. When the graph needs no waiting, outcome is set before
// pump_until first asks for it, and no posted work is run.
Status ScriptRuntime::Impl::fetch_graph(v8::Local<v8::Context>, const std::shared_ptr<ModuleRecord>& root) {
  std::optional<Status> outcome;
  load_graph(root->url, [&outcome](Status st) { outcome.emplace(std::move(st)); });
  if (auto st = pump_until([&] { return outcome.has_value(); }); !st) return st;
  return std::move(*outcome);
}

// V8 links a module together with everything it imports, so a module reached earlier through
// another graph is past kUninstantiated and needs nothing more. The graph must be completely
// fetched by now, since resolve_callback cannot load what it does not find.
Status ScriptRuntime::Impl::instantiate(v8::Local<v8::Context> context, v8::Local<v8::Module> module) {
  if (module->GetStatus() != v8::Module::kUninstantiated) return {};
  v8::TryCatch try_catch(isolate);
  if (module->InstantiateModule(context, resolve_callback).IsNothing()) {
    return std::unexpected(caught_error(context, try_catch));
  }
  return {};
}

// Takes an extension's entry module through fetching, linking and evaluation in one blocking call.
// It fetches with no referrer, so the ext: check in resolve does not apply to the entry itself,
// just to what it imports.
Status ScriptRuntime::Impl::evaluate_extension_entry(v8::Local<v8::Context> context, const std::string& specifier) {
  v8::HandleScope scope(isolate);
  if (!ext_modules.contains(specifier)) return make_error(fmt::format("unknown extension module {}", specifier));
  auto record = fetch(context, specifier, std::nullopt);
  if (!record) return std::unexpected(std::move(record.error()));
  if (auto st = fetch_graph(context, *record); !st) return st;
  auto module = (*record)->module.Get(isolate);
  if (auto st = instantiate(context, module); !st) return st;
  auto result = guarded(context, [&] { return module->Evaluate(context); });
  if (!result) return std::unexpected(std::move(result.error()));
  // An extension's module sets up globals; it may not wait on anything.
  auto promise = result->As<v8::Promise>();
  if (promise->State() == v8::Promise::kRejected) {
    // The failure is returned as this call's error, so its promise is taken out of rejections to
    // keep the same failure from being counted twice.
    std::erase_if(rejections, [&](const auto& r) { return r.first == promise; });
    return std::unexpected(exception_error(context, promise->Result(), v8::Local<v8::Message>(), false));
  }
  if (promise->State() == v8::Promise::kPending) {
    return make_error(fmt::format("extension module {} did not finish evaluating at once", specifier));
  }
  return {};
}

// Ends one import() by its id. The resolver is removed before anything is settled, so a second
// call with the same id finds nothing and returns, and ops_in_flight is lowered once per import.
void ScriptRuntime::Impl::settle_import(std::uint64_t id, const Status& outcome, const std::string& url) {
  auto found = import_resolvers.find(id);
  if (found == import_resolvers.end()) return;
  --ops_in_flight;
  v8::HandleScope scope(isolate);
  auto context = this->context.Get(isolate);
  auto resolver = found->second.Get(isolate);
  import_resolvers.erase(found);
  // Throws the error inside a TryCatch of its own, so that throw_op_error builds the script
  // exception, and then rejects the promise with what was caught. Nothing is left pending for the
  // caller.
  auto reject_with = [&](const Error& error) {
    v8::TryCatch capture(isolate);
    throw_op_error(isolate, error);
    discard(resolver->Reject(context, capture.Exception()));
  };
  // A thrown script error (a syntax error in the module) is passed on as
  // the script error it is.
  if (!outcome) return reject_with(outcome.error());
  auto record = modules.find(url);
  if (record == modules.end()) return reject_with(Error(fmt::format("module {} was not loaded", url)));
  auto module = record->second->module.Get(isolate);
  if (auto st = instantiate(context, module); !st) return reject_with(st.error());
  // A module that failed before is not evaluated again; the promise is rejected with the exception
  // the module itself threw, so repeated imports see the same error object.
  if (module->GetStatus() == v8::Module::kErrored) {
    discard(resolver->Reject(context, module->GetException()));
    return;
  }
  auto evaluated = guarded(context, [&] { return module->Evaluate(context); });
  if (!evaluated) return reject_with(evaluated.error());
  v8::Local<v8::Value> evaluation = *evaluated;
  v8::TryCatch try_catch(isolate);
  // Evaluating gives a promise that does not carry the namespace, so both are passed to
  // then_namespace. The import's promise is resolved with its result; if that is a promise, the
  // import follows it, waiting as it waits and rejecting as it rejects.
  v8::Local<v8::Value> args[] = {evaluation, module->GetModuleNamespace()};
  v8::Local<v8::Value> chained;
  if (!then_namespace.Get(isolate)->Call(context, v8::Undefined(isolate), 2, args).ToLocal(&chained)) {
    // A terminated call leaves no script exception to reject with, so the promise stays as it is.
    if (try_catch.HasTerminated()) return;
    discard(resolver->Reject(context, try_catch.Exception()));
    return;
  }
  discard(resolver->Resolve(context, chained));
}

void ScriptRuntime::Impl::run_dynamic_imports(v8::Local<v8::Context>) {
  // The queue is emptied before the loop because an import of loaded modules can be settled within
  // it and run module code. If that code calls import() again, the request lands in the fresh
  // queue for a later run instead of changing the vector being walked.
  auto pending = std::move(dynamic_imports);
  // A moved-from vector is valid but its contents are unspecified; clearing it makes sure no
  // request is taken twice.
  dynamic_imports.clear();
  for (auto& request : pending) {
    // The import's graph loads while the runtime goes on; it counts as
    // work in flight until its promise settles.
    const std::uint64_t id = next_import_id++;
    // Registered and counted before resolve_async, which may answer at once and lead straight to
    // settle_import; that would find no resolver for the id otherwise. The callbacks carry the id
    // rather than the handle.
    import_resolvers.emplace(id, std::move(request.resolver));
    ++ops_in_flight;
    const std::string referrer = request.referrer;
    resolve_async(request.specifier, referrer, ResolutionKind::DynamicImport,
                  [this, id, referrer](Result<std::string> url) {
                    if (!url) return settle_import(id, std::unexpected(url.error()), {});
                    fetch_async(*url, referrer, [this, id](Result<std::shared_ptr<ModuleRecord>> record) {
                      if (!record) return settle_import(id, std::unexpected(record.error()), {});
                      const std::string found = (*record)->url;
                      load_graph(found, [this, id, found](Status st) { settle_import(id, st, found); });
                    });
                  });
  }
}

// The blocking form of the load: start_loading, a pump until the fetch has an outcome, then
// finish_loading. The callback is empty because set_fetched is polled here instead.
Result<LoadReport> ScriptRuntime::load_modules(const ModuleSet& set) {
  if (auto st = start_loading(set, [] {}); !st) return std::unexpected(std::move(st.error()));
  Impl& self = *impl_;
  if (!self.set_fetched) {
    Scope scope(*this);
    if (auto st = self.pump_until([&] { return self.set_fetched.has_value(); }); !st) {
      return make_error(std::string(kModuleSetNotLoaded), std::move(st.error()));
    }
  }
  return finish_loading(set);
}

// The first half of a load. The caller waits for fetched or asks module_set_fetched, then calls
// finish_loading. A runtime takes one set: loaded is set before any fetch, so a failed load cannot
// be started again. With an empty set there is nothing to wait for and fetched runs inside this
// call.
Status ScriptRuntime::start_loading(const ModuleSet& set, std::function<void()> fetched) {
  Impl& self = *impl_;
  if (self.loaded) return make_error("the module set of this runtime is already loaded");
  self.loaded = true;
  Scope scope(*this);
  // The graph is fetched first, outside the loading limit: what it waits
  // for is the network (each fetch bounded by its own time-outs), not
  // script. What runs meanwhile is timed as any posted work is.
  self.kept_set = set;
  ++self.ops_in_flight;
  auto settle = [&self, fetched = std::move(fetched)](Status st) {
    --self.ops_in_flight;
    self.set_fetched.emplace(std::move(st));
    fetched();
  };
  // The user modules come first because fetch_set_root writes its import statements from kept_set,
  // which by then no longer holds the modules to be skipped.
  self.fetch_user_modules([&self, settle = std::move(settle)](Status st) {
    if (!st) return settle(std::move(st));
    self.fetch_set_root(settle);
  });
  return {};
}

// Each user module's graph is fetched on its own first, so that one whose
// import fails (a package that cannot be had here, a handle its producer
// does not declare, an npm package that cannot be installed, a helper that
// does not compile) fails alone while the others load. A module that itself
// cannot be found or compiled still fails the whole set before anything of
// it runs, unless it names a package that cannot be had: the first in the
// set's order, whatever order the answers came in. The modules themselves
// are all fetched before their graphs, in the set's order.
void ScriptRuntime::Impl::fetch_user_modules(std::function<void(Status)> done) {
  // Shared by the callbacks of both phases. The vectors use the position in the set as their
  // index, so the results keep the set's order however the answers arrive. The counter left serves
  // twice, first for the module fetches and then for the graphs.
  struct Entries {
    std::vector<std::string> urls;
    std::vector<std::string> found;  // each entry's URL once fetched
    std::vector<std::optional<Error>> failed;
    std::vector<bool> import_failed;  // the failure is of an import, not the module
    std::size_t left = 0;
    std::function<void(Status)> done;
  };
  auto entries = std::make_shared<Entries>();
  entries->urls = kept_set.module_urls;
  if (entries->urls.empty()) return done({});
  entries->found.resize(entries->urls.size());
  entries->failed.resize(entries->urls.size());
  entries->import_failed.resize(entries->urls.size(), false);
  entries->left = entries->urls.size();
  entries->done = std::move(done);

  // Decides the outcome once all graphs have answered. If a.js names an unavailable package and
  // b.js and c.js do not compile, the set fails with the error of b.js. If a.js alone fails, it
  // moves to skipped_modules and b.js and c.js stay in the set.
  auto graphs_in = [this, entries] {
    for (std::size_t n = 0; n < entries->urls.size(); ++n) {
      const auto& error = entries->failed[n];
      if (error && !entries->import_failed[n] && error->find_detail<UnavailablePackage>() == nullptr) {
        return entries->done(std::unexpected(*error));
      }
    }
    // From here on kept_set is what really gets loaded; fetch_set_root, the list of modules
    // evaluated before a failure and the final report all read it.
    kept_set.module_urls.clear();
    for (std::size_t n = 0; n < entries->urls.size(); ++n) {
      if (entries->failed[n]) {
        skipped_modules.push_back({entries->urls[n], std::move(*entries->failed[n])});
      } else {
        kept_set.module_urls.push_back(entries->urls[n]);
      }
    }
    entries->done({});
  };
  auto modules_in = [this, entries, graphs_in] {
    std::vector<std::size_t> fetched;
    for (std::size_t n = 0; n < entries->urls.size(); ++n) {
      if (!entries->failed[n]) fetched.push_back(n);
    }
    // Set to the full number before the first load_graph, because a graph that is already loaded
    // answers inside that call. Counting up along the way could reach zero after the first graph
    // and finish too early.
    entries->left = fetched.size();
    // With no module fetched no graph will ever answer, so the decision has to be started from
    // here.
    if (fetched.empty()) return graphs_in();
    for (std::size_t n : fetched) {
      load_graph(
          entries->found[n],
          [entries, graphs_in, n](Status st) {
            if (!st) {
              entries->failed[n] = std::move(st.error());
              entries->import_failed[n] = true;
            }
            if (--entries->left == 0) graphs_in();
          },
          /*name_imports=*/true);
    }
  };
  const std::string set_url(kModuleSetUrl);
  for (std::size_t i = 0; i < entries->urls.size(); ++i) {
    auto settled = [entries, modules_in, i](Result<std::string> found) {
      if (found) {
        entries->found[i] = std::move(*found);
      } else {
        entries->failed[i] = std::move(found.error());
      }
      if (--entries->left == 0) modules_in();
    };
    // Asks with the set module as referrer and as a main module, just as GraphLoad does later for
    // the imports in the set module, so both put the same question to the host.
    resolve_async(entries->urls[i], set_url, ResolutionKind::MainModule,
                  [this, set_url, settled](Result<std::string> target) {
                    if (!target) return settled(std::unexpected(std::move(target.error())));
                    fetch_async(*target, set_url, [settled](Result<std::shared_ptr<ModuleRecord>> record) {
                      if (!record) return settled(std::unexpected(std::move(record.error())));
                      settled((*record)->url);
                    });
                  });
  }
}

void ScriptRuntime::Impl::fetch_set_root(std::function<void(Status)> done) {
  v8::HandleScope scope(isolate);
  auto root = compile_module(context.Get(isolate), std::string(kModuleSetUrl), ModuleKind::JavaScript,
                             module_set_text(kept_set));
  if (!root) return done(std::unexpected(std::move(root.error())));
  // Filed before the walk, since visit looks the root up by its URL. The kept user modules are
  // already loaded at this point, so what the walk still has to fetch comes from the package
  // specifiers.
  modules[(*root)->url] = *root;
  load_graph((*root)->url, std::move(done));
}

// Also true after a failed fetch; finish_loading then returns that failure.
bool ScriptRuntime::module_set_fetched() const { return impl_->set_fetched.has_value(); }

const std::vector<SkippedModule>& ScriptRuntime::skipped_modules() const { return impl_->skipped_modules; }

const std::vector<std::string>& ScriptRuntime::evaluated_before_failure() const {
  return impl_->evaluated_before_failure;
}

// The second half of a load: links the set, evaluates it and turns the event loop until its
// top-level awaits settle. Fetch and link errors carry kModuleSetNotLoaded, because nothing of the
// set has run yet; errors from evaluation carry another message, since some modules may have.
Result<LoadReport> ScriptRuntime::finish_loading(const ModuleSet& set) {
  Impl& self = *impl_;
  auto failed_load = [](Error cause) { return make_error(std::string(kModuleSetNotLoaded), std::move(cause)); };
  if (!self.set_fetched) return failed_load(Error("its modules are still being fetched"));
  if (!*self.set_fetched) return failed_load(std::move(self.set_fetched->error()));
  Scope scope(*this);
  auto* isolate = scope.isolate();
  auto context = scope.context();
  const auto limit = self.options.limits.loading;
  // The lookup cannot miss, because a successful set_fetched is stored only after fetch_set_root
  // has filed the root under this URL.
  const auto root = self.modules.at(std::string(kModuleSetUrl));
  const auto deadline = std::chrono::steady_clock::now() + limit;

  // The rest of the load runs under the loading limit: calls made while it
  // runs (timers awaited at top level) count towards it, not their own.
  self.watchdog->arm(limit);
  ++self.watch_depth;
  // Done in a destructor because the function returns from many places below, and each has to
  // lower the depth and stop the watchdog.
  struct Disarm {
    Impl& self;
    ~Disarm() {
      --self.watch_depth;
      self.watchdog->disarm();
    }
  } disarm{self};
  // Finds out why script was stopped, the most specific cause first. A runtime that was ended or
  // ran out of heap may also be past the deadline by now, and checking the clock first would
  // report a time-out instead.
  auto timed_out = [&]() -> std::optional<Error> {
    if (self.termination->terminated.load()) return Error::terminated();
    if (self.out_of_memory.load()) return Error(out_of_memory_text(self.options.memory.heap));
    if (std::chrono::steady_clock::now() >= deadline) return Error(loading_timeout_text(limit));
    return std::nullopt;
  };

  auto module = root->module.Get(isolate);
  if (auto st = self.instantiate(context, module); !st) return failed_load(std::move(st.error()));

  // The user modules that ran to their end before one failed keep what
  // they did; the engine says which.
  auto failed_evaluation = [&](Error cause) {
    for (const auto& url : self.kept_set.module_urls) {
      auto found = self.modules.find(url);
      // A module that threw is in state kErrored and one that was not reached is still
      // kInstantiated, so neither gets into the list.
      if (found != self.modules.end() && found->second->module.Get(isolate)->GetStatus() == v8::Module::kEvaluated) {
        self.evaluated_before_failure.push_back(url);
      }
    }
    return make_error("failed to evaluate korvel module set", std::move(cause));
  };
  v8::Local<v8::Promise> evaluation;
  {
    v8::TryCatch try_catch(isolate);
    v8::Local<v8::Value> value;
    // A module that throws still yields a promise, a rejected one, which is dealt with after the
    // loop. An empty result means the evaluation was broken off, as a termination does.
    if (!module->Evaluate(context).ToLocal(&value)) {
      if (auto error = timed_out(); error || try_catch.HasTerminated()) {
        // The watchdog can stop the script slightly before this function's own deadline is
        // reached. timed_out then has no answer although script was terminated, and the loading
        // limit is given as the cause.
        return failed_evaluation(error.value_or(Error(loading_timeout_text(limit))));
      }
      return failed_evaluation(self.caught_error(context, try_catch));
    }
    evaluation = value.As<v8::Promise>();
  }
  // Its rejection is this call's error, never an unhandled rejection.
  evaluation->MarkAsHandled();

  // One pass runs the microtasks, takes one turn of the event loop and then sleeps until there is
  // more to do. The promise is checked after both steps, since either can settle it, and sleeping
  // on a settled promise could last until the deadline.
  for (;;) {
    self.microtask_checkpoint();
    std::erase_if(self.rejections, [&](const auto& r) { return r.first == evaluation; });
    if (isolate->IsExecutionTerminating()) {
      return failed_evaluation(timed_out().value_or(Error(loading_timeout_text(limit))));
    }
    if (evaluation->State() != v8::Promise::kPending) break;
    auto turn = self.turn(context);
    std::erase_if(self.rejections, [&](const auto& r) { return r.first == evaluation; });
    if (evaluation->State() != v8::Promise::kPending) break;
    if (!turn) {
      if (auto error = timed_out()) return failed_evaluation(*error);
      return std::unexpected(std::move(turn.error()));
    }
    if (auto error = timed_out()) return failed_evaluation(*error);
    if (*turn == LoopState::Idle) {
      // Nothing left that could settle the top-level await: waiting on
      // would only freeze the session.
      self.microtask_checkpoint();
      if (evaluation->State() != v8::Promise::kPending) break;
      return failed_evaluation(Error("a top-level await never settles: nothing is left for it to wait on"));
    }
    // Sleeps no longer than to the next timer or the deadline, whichever is earlier. With 5000 ms
    // left and a timer due in 200 ms it waits at most 200 ms; if the timer is due in 8000 ms, it
    // wakes at the deadline and the next pass ends the load.
    auto until = deadline;
    if (auto next = next_timer_deadline(); next && *next < until) until = *next;
    self.wait_for_work(until);
  }
  if (evaluation->State() == v8::Promise::kRejected) {
    // When a limit was hit, the rejection may be just a consequence of it, so the limit is
    // reported ahead of the script's own exception.
    if (auto error = timed_out()) return failed_evaluation(*error);
    return failed_evaluation(self.exception_error(context, evaluation->Result(), v8::Local<v8::Message>(), false));
  }
  // The report is of the set as fetched, without the user modules it left out.
  (void)set;
  return build_load_report(self.options.package_provider.get(), self.kept_set);
}

}  // namespace korvel::script::js_runtime
