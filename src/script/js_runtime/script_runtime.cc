#include "script/js_runtime/script_runtime.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/log.h"
#include "script/js_runtime/runtime_impl.h"
#include "script/js_runtime/counting_allocator.h"
#include "script/js_runtime/v8_platform.h"

namespace korvel::script::js_runtime {
namespace {

constexpr int kStackFrameLimit = 16;

// The isolate this thread holds one entry of beyond its scopes' own, and the
// number of scopes alive on the thread. An entry is kept only when nothing
// was entered beneath it, and left only while its isolate is the thread's
// current one, so entries stay nested as V8 needs them.
struct KeptEntry {
  v8::Isolate* isolate = nullptr;
  int scopes = 0;

  // A scope alive on the thread may be using the kept entry as its own, so
  // the entry is left only when none is.
  void leave() {
    if (isolate != nullptr && scopes == 0 && v8::Isolate::GetCurrent() == isolate) {
      isolate->Exit();
      isolate = nullptr;
    }
  }
  // A thread that ends keeping an isolate gives its entry back, or the
  // isolate could never be disposed.
  ~KeptEntry() { leave(); }
};

thread_local KeptEntry kept_entry;

// Creates `dir` and its missing parents. The folders hold what a package's
// scripts keep (web storage, caches), so they are the user's alone: 0700.
Status create_private_dirs(const std::filesystem::path& dir) {
  std::filesystem::path at;
  for (const auto& part : dir) {
    at /= part;
    if (::mkdir(at.c_str(), 0700) == 0) continue;
    const int err = errno;
    if (err == EEXIST) {
      std::error_code ec;
      if (std::filesystem::is_directory(at, ec)) continue;
      return std::unexpected(error_from_errno(ENOTDIR));
    }
    return std::unexpected(error_from_errno(err));
  }
  return {};
}

class SharedTermination final : public TerminationHandle {
 public:
  explicit SharedTermination(std::shared_ptr<TerminationState> state) : state_(std::move(state)) {}
  void terminate() override {
    std::function<void()> listener;
    {
      std::lock_guard lock(state_->mutex);
      state_->terminated.store(true);
      if (state_->isolate != nullptr) state_->isolate->TerminateExecution();
      listener = state_->listener;
    }
    if (listener) listener();
  }

 private:
  std::shared_ptr<TerminationState> state_;
};

// The text of an error's `stack`, made by the web globals' formatter so
// that positions in transpiled code name the line of the source as written;
// before that is installed, the error's own text.
v8::MaybeLocal<v8::Value> prepare_stack_trace(v8::Local<v8::Context> context, v8::Local<v8::Value> error,
                                              v8::Local<v8::Array> sites) {
  auto* isolate = context->GetIsolate();
  auto& impl = ScriptRuntime::Impl::of(isolate);
  if (impl.format_stack.IsEmpty()) {
    v8::Local<v8::String> text;
    if (!error->ToString(context).ToLocal(&text)) return {};
    return text;
  }
  v8::Local<v8::Value> args[] = {error, sites};
  return impl.format_stack.Get(isolate)->Call(context, v8::Undefined(isolate), 2, args);
}

void promise_reject_callback(v8::PromiseRejectMessage message) {
  auto promise = message.GetPromise();
  auto* isolate = promise->GetIsolate();
  auto& impl = ScriptRuntime::Impl::of(isolate);
  switch (message.GetEvent()) {
    case v8::kPromiseRejectWithNoHandler:
      impl.rejections.emplace_back(v8::Global<v8::Promise>(isolate, promise),
                                   v8::Global<v8::Value>(isolate, message.GetValue()));
      break;
    case v8::kPromiseHandlerAddedAfterReject:
      std::erase_if(impl.rejections, [&](const auto& r) { return r.first == promise; });
      break;
    default:
      break;
  }
}

}  // namespace

std::string call_timeout_text(std::chrono::milliseconds limit) {
  return fmt::format("script call ran longer than {} ms and was stopped", limit.count());
}

std::string loading_timeout_text(std::chrono::milliseconds limit) {
  return fmt::format("module loading ran longer than {} ms and was stopped", limit.count());
}

std::string out_of_memory_text(std::size_t heap_limit) {
  return fmt::format("script engine used more than {} MB of memory and was stopped; a reload starts it again",
                     heap_limit >> 20);
}

std::string stopped_for_memory_text(std::size_t heap_limit) {
  return fmt::format("script engine was stopped after it used more than {} MB of memory; a reload starts it again",
                     heap_limit >> 20);
}

std::string to_std_string(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  v8::String::Utf8Value utf8(isolate, value);
  return *utf8 != nullptr ? std::string(*utf8, utf8.length()) : std::string();
}

void throw_error(v8::Isolate* isolate, std::string_view message) {
  isolate->ThrowException(v8::Exception::Error(v8_text_or_empty(isolate, message)));
}

void throw_type_error(v8::Isolate* isolate, std::string_view message) {
  isolate->ThrowException(v8::Exception::TypeError(v8_text_or_empty(isolate, message)));
}

void throw_range_error(v8::Isolate* isolate, std::string_view message) {
  isolate->ThrowException(v8::Exception::RangeError(v8_text_or_empty(isolate, message)));
}

namespace {

// A new error of the global class `name` with `message`, when there is one.
std::optional<v8::Local<v8::Value>> make_named_error(v8::Isolate* isolate, const std::string& name,
                                                    const std::string& message) {
  auto context = isolate->GetCurrentContext();
  v8::Local<v8::Value> constructor;
  v8::Local<v8::Object> instance;
  v8::Local<v8::Value> args[] = {v8_text_or_empty(isolate, message)};
  if (!context->Global()->Get(context, v8_text_or_empty(isolate, name)).ToLocal(&constructor) ||
      !constructor->IsFunction() ||
      !constructor.As<v8::Function>()->NewInstance(context, 1, args).ToLocal(&instance)) {
    return std::nullopt;
  }
  return instance;
}

}  // namespace

void throw_op_error(v8::Isolate* isolate, const Error& error) {
  // A script error passed on (a module that does not compile) keeps its class.
  if (const auto* js = error.find_detail<JsException>(); js && js->name && js->message) {
    if (auto same = make_named_error(isolate, *js->name, *js->message)) {
      isolate->ThrowException(*same);
      return;
    }
  }
  auto exception = v8::Exception::Error(v8_text_or_empty(isolate, error.full()));
  if (error.kind() == ErrorKind::PermissionDenied) {
    auto context = isolate->GetCurrentContext();
    discard(exception.As<v8::Object>()->Set(context, v8_text(isolate, "name"), v8_text(isolate, "PermissionDenied")));
  } else if (error.kind() == ErrorKind::InvalidUrl) {
    if (auto uri = make_named_error(isolate, "URIError", error.full())) exception = *uri;
  } else if (error.kind() == ErrorKind::TooLarge) {
    exception = v8::Exception::RangeError(v8_text_or_empty(isolate, error.full()));
  }
  isolate->ThrowException(exception);
}

OpState& op_state(v8::Isolate* isolate) { return ScriptRuntime::Impl::of(isolate).op_state; }

AsyncCompletion begin_async_op(v8::Isolate* isolate) {
  auto& impl = ScriptRuntime::Impl::of(isolate);
  ++impl.ops_in_flight;
  return AsyncCompletion(impl.mailbox);
}

UntimedWait::UntimedWait(v8::Isolate* isolate) : isolate_(isolate) {
  auto& impl = ScriptRuntime::Impl::of(isolate_);
  if (impl.watch_depth > 0) (void)impl.watchdog->disarm();
}

UntimedWait::~UntimedWait() {
  auto& impl = ScriptRuntime::Impl::of(isolate_);
  if (impl.watch_depth > 0) impl.watchdog->arm(std::max(impl.options.limits.call, impl.options.limits.loading));
}

AsyncCompletion& AsyncCompletion::operator=(AsyncCompletion&& other) noexcept {
  if (this != &other) {
    post({});
    mailbox_ = std::move(other.mailbox_);
  }
  return *this;
}

AsyncCompletion::~AsyncCompletion() { post({}); }

void AsyncCompletion::post(std::function<void(v8::Local<v8::Context>)> work) {
  const std::shared_ptr<Mailbox> mailbox = std::move(mailbox_);
  if (!mailbox) return;
  // The count is the runtime's, reached through the context the work runs in.
  mailbox->post([work = std::move(work)](v8::Local<v8::Context> context) {
    --ScriptRuntime::Impl::of(context->GetIsolate()).ops_in_flight;
    if (work) work(context);
  });
}

// --- exceptions -------------------------------------------------------------

void ScriptRuntime::Impl::map_frames(JsException& exception) const {
  for (auto& frame : exception.frames) {
    if (!frame.file_name || !frame.line || !frame.column) continue;
    auto map = source_maps.find(*frame.file_name);
    if (map == source_maps.end() || *frame.line == 0 || *frame.column == 0) continue;
    if (auto original = map->second.original_position(*frame.line, *frame.column)) {
      frame.line = original->line;
      frame.column = original->column;
    }
  }
}

Error ScriptRuntime::Impl::exception_error(v8::Local<v8::Context> context, v8::Local<v8::Value> exception,
                                           v8::Local<v8::Message> message, bool in_promise,
                                           std::string_view fallback_file) {
  v8::HandleScope scope(isolate);
  JsException out;
  if (exception->IsObject() && !exception->IsNullOrUndefined()) {
    auto object = exception.As<v8::Object>();
    v8::TryCatch ignore(isolate);  // getters may throw; what they throw is not the error
    auto read = [&](const char* key) -> std::optional<std::string> {
      v8::Local<v8::Value> value;
      if (!object->Get(context, v8_text_or_empty(isolate, key)).ToLocal(&value) || !value->IsString()) return std::nullopt;
      return to_std_string(isolate, value);
    };
    out.name = read("name");
    out.message = read("message");
    if (auto stack = read("stack")) out.stack = *stack;
  }
  if (message.IsEmpty()) message = v8::Exception::CreateMessage(isolate, exception);
  std::string text = message.IsEmpty() ? "Uncaught " + to_std_string(isolate, exception)
                                       : to_std_string(isolate, message->Get());
  if (in_promise) {
    std::string_view rest = text;
    while (rest.starts_with("Uncaught ")) rest.remove_prefix(9);
    text = "Uncaught (in promise) " + std::string(rest);
  }
  out.exception_message = std::move(text);
  if (out.stack.empty()) out.stack = to_std_string(isolate, exception);

  auto trace = v8::Exception::GetStackTrace(exception);
  if (trace.IsEmpty() && !message.IsEmpty()) trace = message->GetStackTrace();
  if (!trace.IsEmpty()) {
    for (int i = 0; i < trace->GetFrameCount(); ++i) {
      auto frame = trace->GetFrame(isolate, i);
      JsStackFrame f;
      auto name = frame->GetScriptNameOrSourceURL();
      if (!name.IsEmpty()) f.file_name = to_std_string(isolate, name);
      if (frame->GetLineNumber() > 0) f.line = static_cast<std::uint32_t>(frame->GetLineNumber());
      if (frame->GetColumn() > 0) f.column = static_cast<std::uint32_t>(frame->GetColumn());
      auto function = frame->GetFunctionName();
      if (!function.IsEmpty()) f.function_name = to_std_string(isolate, function);
      out.frames.push_back(std::move(f));
    }
  }
  // A syntax error has no stack: where it was found is the message's place.
  if (out.frames.empty() && !message.IsEmpty()) {
    auto resource = message->GetScriptResourceName();
    if (!resource.IsEmpty() && resource->IsString()) {
      JsStackFrame f;
      f.file_name = to_std_string(isolate, resource);
      if (auto line = message->GetLineNumber(context); line.IsJust() && line.FromJust() > 0) {
        f.line = static_cast<std::uint32_t>(line.FromJust());
        f.column = static_cast<std::uint32_t>(message->GetStartColumn() + 1);
      }
      out.frames.push_back(std::move(f));
    }
  }
  if (out.frames.empty() && !fallback_file.empty()) out.frames.push_back({std::string(fallback_file), {}, {}, {}});
  map_frames(out);
  return make_js_error(std::move(out));
}

Error ScriptRuntime::Impl::caught_error(v8::Local<v8::Context> context, v8::TryCatch& try_catch) {
  if (!try_catch.HasCaught()) return Error("script failed without an exception");
  return exception_error(context, try_catch.Exception(), try_catch.Message(), false);
}

Result<v8::Local<v8::Value>> ScriptRuntime::Impl::guarded(v8::Local<v8::Context> context,
                                                          const std::function<v8::MaybeLocal<v8::Value>()>& run) {
  if (termination->terminated.load()) return std::unexpected(Error::terminated());
  if (out_of_memory.load()) return make_error(stopped_for_memory_text(options.memory.heap));
  v8::EscapableHandleScope scope(isolate);
  // Only the outermost stretch of work is timed: a call made while a load or
  // another call runs counts towards that one's limit.
  const bool arm = watch_depth == 0;
  const bool top = js_depth == 0;
  if (arm) watchdog->arm(options.limits.call);
  ++watch_depth;
  ++js_depth;
  v8::TryCatch try_catch(isolate);
  v8::Local<v8::Value> value;
  const bool ok = run().ToLocal(&value);
  if (ok && top) microtask_checkpoint();
  --js_depth;
  --watch_depth;
  const bool fired = arm && watchdog->disarm();
  settled = ok && top && !fired;
  if (termination->terminated.load()) return std::unexpected(Error::terminated());
  if (out_of_memory.load()) return make_error(out_of_memory_text(options.memory.heap));
  if (fired || try_catch.HasTerminated()) return make_error(call_timeout_text(options.limits.call));
  if (!ok) return std::unexpected(caught_error(context, try_catch));
  return scope.Escape(value);
}

void ScriptRuntime::Impl::drop_work() {
  timers.clear();
  timer_queue.clear();
  dynamic_imports.clear();
  rejections.clear();
  std::lock_guard lock(mailbox->mutex);
  mailbox->items.clear();
  mailbox->has_items.store(false, std::memory_order_relaxed);
}

std::shared_ptr<v8::BackingStore> new_backing_store(v8::Isolate* isolate, std::size_t length) {
  auto* allocator = ScriptRuntime::Impl::of(isolate).allocator.get();
  void* data = length == 0 ? nullptr : allocator->AllocateUninitialized(length);
  if (length != 0 && data == nullptr) return nullptr;
  auto store = v8::ArrayBuffer::NewBackingStore(
      data, length,
      [](void* bytes, std::size_t size, void* owner) {
        if (bytes != nullptr) static_cast<v8::ArrayBuffer::Allocator*>(owner)->Free(bytes, size);
      },
      allocator);
  return std::shared_ptr<v8::BackingStore>(std::move(store));
}


// --- the runtime --------------------------------------------------------------

namespace {

// The room the engine's limit is raised by once the runtime's limit is
// reached: the script is terminated, but the builtin or runtime call under
// way goes on to its end, and V8 aborts the whole process when one of its
// allocations (a flattened string or an array, up to 1 GiB each) finds no
// room. The engine's old generation starts at the runtime's limit, not
// above it: a heap checked only after full collections lets an array grown
// in place (a fill of 2^26 doubles) pass the limit many times before one
// runs.
constexpr std::size_t kUnwindRoom = std::size_t{1280} << 20;

std::size_t used_heap(v8::Isolate* isolate) {
  v8::HeapStatistics statistics;
  isolate->GetHeapStatistics(&statistics);
  return statistics.used_heap_size();
}

void stop_for_memory(ScriptRuntime::Impl& impl) {
  impl.out_of_memory.store(true);
  impl.isolate->TerminateExecution();
}

// After a full collection: what is still alive past the runtime's limit
// ends the script.
void after_full_gc(v8::Isolate* isolate, v8::GCType /*type*/, v8::GCCallbackFlags /*flags*/, void* data) {
  auto* impl = static_cast<ScriptRuntime::Impl*>(data);
  if (!impl->out_of_memory.load() && used_heap(isolate) > impl->options.memory.heap) stop_for_memory(*impl);
}

// V8 calls this when the heap reaches the engine's limit, inside the
// allocation that reached it, and aborts the process unless the limit comes
// back above what the heap holds (which a large object may already have
// taken past it). The script is terminated and the room given again, for
// the call under way to unwind.
std::size_t near_heap_limit(void* data, std::size_t current_limit, std::size_t /*initial_limit*/) {
  auto* impl = static_cast<ScriptRuntime::Impl*>(data);
  stop_for_memory(*impl);
  return std::max(current_limit, used_heap(impl->isolate)) + kUnwindRoom;
}

}  // namespace

ScriptRuntime::ScriptRuntime(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ScriptRuntime::~ScriptRuntime() {
  if (!impl_ || impl_->isolate == nullptr) return;
  {
    std::lock_guard lock(impl_->termination->mutex);
    impl_->termination->isolate = nullptr;
    impl_->termination->listener = nullptr;
  }
  std::vector<std::function<void(v8::Local<v8::Context>)>> unrun;
  {
    std::lock_guard lock(impl_->mailbox->mutex);
    impl_->mailbox->closed = true;
    impl_->mailbox->wake = nullptr;
    unrun.swap(impl_->mailbox->items);
    impl_->mailbox->has_items.store(false, std::memory_order_relaxed);
  }
  impl_->web_storage.reset();
  impl_->watchdog.reset();
  {
    v8::Isolate::Scope isolate_scope(impl_->isolate);
    v8::HandleScope handle_scope(impl_->isolate);
    impl_->timers.clear();
    impl_->timer_queue.clear();
    impl_->dynamic_imports.clear();
    impl_->stop_fetches();
    unrun.clear();  // posted work may hold handles of this isolate
    impl_->rejections.clear();
    impl_->modules.clear();
    impl_->modules_by_hash.clear();
    impl_->ops.clear();
    impl_->then_namespace.Reset();
    impl_->format_stack.Reset();
    impl_->node_layer.Reset();
    impl_->import_resolvers.clear();
    impl_->loading.clear();
    impl_->context.Reset();
  }
  // Extension state may hold V8 handles; it goes before the isolate.
  impl_->op_state = OpState();
  if (kept_entry.isolate == impl_->isolate) kept_entry.leave();
  impl_->isolate->Dispose();
}

Result<std::unique_ptr<ScriptRuntime>> ScriptRuntime::create(ScriptRuntimeOptions options) {
  ensure_v8_platform();
  const auto data_dir = options.data_dir;
  if (auto st = create_private_dirs(data_dir); !st) {
    return make_error(fmt::format("failed to create script data dir {}", display_path(data_dir)), st.error());
  }
  const auto webstorage_dir = options.webstorage_dir.value_or(data_dir / "webstorage");
  if (auto st = create_private_dirs(webstorage_dir); !st) {
    return make_error(fmt::format("failed to create script webstorage dir {}", display_path(webstorage_dir)),
                      st.error());
  }
  const auto cache_dir = data_dir / "cache";
  if (auto st = create_private_dirs(cache_dir); !st) {
    return make_error(fmt::format("failed to create script cache dir {}", display_path(cache_dir)), st.error());
  }

  auto impl = std::make_unique<Impl>();
  impl->webstorage_dir = webstorage_dir;
  if (options.permissions) impl->permissions = *options.permissions;
  impl->options = std::move(options);
  impl->allocator = std::make_unique<CountingAllocator>(impl->options.memory.array_buffers);
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = impl->allocator.get();
  // The young generation sized as for the heap with its unwind room, the
  // old one held at the runtime's limit.
  params.constraints.ConfigureDefaultsFromHeapSize(0, impl->options.memory.heap + kUnwindRoom);
  params.constraints.set_max_old_generation_size_in_bytes(impl->options.memory.heap);
  impl->isolate = v8::Isolate::New(params);
  auto* isolate = impl->isolate;
  isolate->SetData(0, impl.get());
  isolate->AddNearHeapLimitCallback(near_heap_limit, impl.get());
  isolate->AddGCEpilogueCallback(after_full_gc, impl.get(), v8::kGCTypeMarkSweepCompact);
  isolate->SetMicrotasksPolicy(v8::MicrotasksPolicy::kExplicit);
  isolate->SetCaptureStackTraceForUncaughtExceptions(true, kStackFrameLimit);
  isolate->SetPromiseRejectCallback(promise_reject_callback);
  isolate->SetPrepareStackTraceCallback(prepare_stack_trace);
  impl->install_module_callbacks();
  {
    std::lock_guard lock(impl->termination->mutex);
    impl->termination->isolate = isolate;
  }
  impl->watchdog = std::make_unique<Watchdog>(isolate, impl->options.unresponsive_after);
  std::unique_ptr<ScriptRuntime> runtime(new ScriptRuntime(std::move(impl)));
  Impl& self = *runtime->impl_;

  v8::Isolate::Scope isolate_scope(isolate);
  v8::HandleScope handle_scope(isolate);
  auto context = v8::Context::New(isolate);
  self.context.Reset(isolate, context);
  v8::Context::Scope context_scope(context);

  // Ops, by name, for "ext:core/ops".
  for (const auto& extension : self.options.extensions) {
    for (const auto& op : extension.ops) {
      auto tmpl = v8::FunctionTemplate::New(isolate, op.slow, v8::Local<v8::Value>(), v8::Local<v8::Signature>(), 0,
                                            v8::ConstructorBehavior::kThrow, v8::SideEffectType::kHasSideEffect,
                                            op.fast);
      v8::Local<v8::Function> function;
      if (!tmpl->GetFunction(context).ToLocal(&function)) {
        return make_error(fmt::format("failed to create op {}", op.name));
      }
      function->SetName(v8_text_or_empty(isolate, op.name));
      self.ops.emplace_back(op.name, v8::Global<v8::Function>(isolate, function));
    }
    for (const auto& module : extension.modules) self.ext_modules[module.specifier] = module.code;
  }

  if (auto st = self.install_web_globals(context); !st) return std::unexpected(st.error());

  for (auto& extension : self.options.extensions) {
    if (extension.init_state) extension.init_state(self.op_state);
  }
  for (const auto& extension : self.options.extensions) {
    if (!extension.entry_module) continue;
    if (auto st = self.evaluate_extension_entry(context, *extension.entry_module); !st) {
      return make_error(fmt::format("failed to evaluate extension {}", extension.name), st.error());
    }
  }
  return runtime;
}

void ScriptRuntime::leave_kept_isolate() { kept_entry.leave(); }

ScriptRuntime::Scope::Entry::Entry(v8::Isolate* isolate) : isolate_(isolate) {
  auto& kept = kept_entry;
  if (kept.isolate != isolate) kept.leave();  // another isolate needs the thread
  // A kept isolate that is still current needs no entry of its own.
  if (kept.isolate != isolate || v8::Isolate::GetCurrent() != isolate) {
    // An entry above another isolate's (one entered outside any scope) must
    // go before that one does, so only an entry at the bottom is kept.
    keepable_ = v8::Isolate::GetCurrent() == nullptr;
    isolate->Enter();
    entered_ = true;
  }
  ++kept.scopes;
}

ScriptRuntime::Scope::Entry::~Entry() {
  auto& kept = kept_entry;
  --kept.scopes;
  if (!entered_) return;
  if (keepable_ && kept.scopes == 0 && kept.isolate == nullptr && v8::Isolate::GetCurrent() == isolate_) {
    kept.isolate = isolate_;  // the entry stays for the next scope
    return;
  }
  isolate_->Exit();
}

ScriptRuntime::Scope::Scope(ScriptRuntime& runtime)
    : isolate_(runtime.impl_->isolate),
      entry_(isolate_),
      handle_scope_(isolate_),
      context_(runtime.impl_->context.Get(isolate_)),
      context_scope_(context_) {
  runtime.impl_->settled = false;
}

Result<v8::Local<v8::Value>> ScriptRuntime::call(Scope& scope, v8::Local<v8::Function> function,
                                                 v8::Local<v8::Value> receiver,
                                                 std::span<v8::Local<v8::Value>> args) {
  auto context = scope.context();
  auto run = [&] { return function->Call(context, receiver, static_cast<int>(args.size()), args.data()); };
  return impl_->guarded(context, std::ref(run));  // held by reference: no allocation a call
}

Result<v8::Local<v8::Value>> ScriptRuntime::run(Scope& scope, v8::Local<v8::Script> script) {
  auto context = scope.context();
  return impl_->guarded(context, [&] { return script->Run(context); });
}

void ScriptRuntime::add_source_map(const std::string& name, std::string_view json) {
  if (auto map = SourceMap::parse(json)) impl_->source_maps.insert_or_assign(name, std::move(*map));
}

void ScriptRuntime::drop_source_map(const std::string& name) { impl_->source_maps.erase(name); }

Result<v8::Local<v8::Value>> ScriptRuntime::evaluate(Scope& scope, std::string_view code, std::string_view name) {
  auto context = scope.context();
  auto* isolate = scope.isolate();
  return impl_->guarded(context, [&]() -> v8::MaybeLocal<v8::Value> {
    v8::ScriptOrigin origin(isolate, v8_text_or_empty(isolate, name));
    v8::Local<v8::String> source;
    v8::Local<v8::Script> script;
    if (!v8_text(isolate, code).ToLocal(&source)) return {};
    if (!v8::Script::Compile(context, source, &origin).ToLocal(&script)) return {};
    return script->Run(context);
  });
}

std::shared_ptr<TerminationHandle> ScriptRuntime::termination_handle() const {
  return std::make_shared<SharedTermination>(impl_->termination);
}

void ScriptRuntime::set_termination_listener(std::function<void()> listener) {
  std::lock_guard lock(impl_->termination->mutex);
  impl_->termination->listener = std::move(listener);
}

bool ScriptRuntime::terminated() const { return impl_->termination->terminated.load(); }

bool ScriptRuntime::out_of_memory() const { return impl_->out_of_memory.load(); }

void ScriptRuntime::set_unresponsive_handler(std::function<void()> handler) {
  impl_->watchdog->set_unresponsive_handler(std::move(handler));
}

void ScriptRuntime::pause_time_limit() {
  if (impl_->watch_depth > 0) (void)impl_->watchdog->disarm();  // a limit that just ran out is forgiven
}

void ScriptRuntime::resume_time_limit() {
  if (impl_->watch_depth == 0) return;
  // Whether a load or a call was paused is not kept; either limit serves.
  impl_->watchdog->arm(std::max(impl_->options.limits.call, impl_->options.limits.loading));
}

v8::Isolate* ScriptRuntime::isolate() const { return impl_->isolate; }
OpState& ScriptRuntime::op_state() { return impl_->op_state; }
const PermissionContainer& ScriptRuntime::permissions() const { return impl_->permissions; }

void ScriptRuntime::set_wake_handler(std::function<void()> wake) {
  std::lock_guard lock(impl_->mailbox->mutex);
  impl_->mailbox->wake = std::move(wake);
}

void ScriptRuntime::post_completion(std::function<void(v8::Local<v8::Context>)> work) {
  impl_->mailbox->post(std::move(work));
}

}  // namespace korvel::script::js_runtime
