#include "core/session_engine/session_script_engine.h"

#include <unordered_map>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/log.h"
#include "core/automation/manager.h"
#include "core/config/account.h"
#include "core/package_plan/local_packages.h"
#include "core/runtime/inspector_address.h"
#include "core/session_engine/engine_isolate.h"
#include "core/session_engine/isolate_builder.h"
#include "core/session_engine/inline_body.h"
#include "core/ops/param_source.h"
#include "core/store/runtime_catalogue.h"
#include "core/widgets/host_objects.h"
#include "script/js_runtime/script_error.h"
#include "script/js_runtime/v8_text.h"

namespace korvel::session_engine {

using session::ActionResult;
using session::RuntimeAction;

namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger(std::string(kEngineLogTarget));
  return l;
}

// For each name, 0 when the user API does not hold it, 1 an own data member,
// 2 otherwise; null when its members may change (see inline_body.h).
constexpr std::string_view kApiMembers = R"((function (names) {
  const d = Object.getOwnPropertyDescriptor(globalThis, "__korvel_user_api");
  if (!d || !("value" in d) || d.writable || d.configurable) return null;
  const api = d.value;
  if (api === null || typeof api !== "object" || !Object.isFrozen(api) || Symbol.unscopables in api) return null;
  return names.map((n) => !(n in api) ? 0 : "value" in (Object.getOwnPropertyDescriptor(api, n) ?? {}) ? 1 : 2);
}))";

// The lookup for a body's names, asked of the isolate once; empty when the
// API's members may change or the question fails.
ApiMemberLookup api_member_lookup(script::js_runtime::ScriptRuntime::Scope& scope, std::string_view body) {
  const BodyNames names = body_names(body);
  if (!names.scannable) return {};
  auto* v8i = scope.isolate();
  auto context = scope.context();
  v8::TryCatch try_catch(v8i);
  std::vector<std::string> all = names.read;
  all.insert(all.end(), names.written.begin(), names.written.end());
  auto list = v8::Array::New(v8i, static_cast<int>(all.size()));
  for (std::uint32_t i = 0; i < all.size(); ++i) {
    v8::Local<v8::String> name;
    if (!script::js_runtime::v8_text(v8i, all[i]).ToLocal(&name) || !list->Set(context, i, name).FromMaybe(false)) {
      return {};
    }
  }
  v8::Local<v8::String> code;
  v8::Local<v8::Script> script;
  v8::Local<v8::Value> function;
  v8::Local<v8::Value> answer;
  v8::Local<v8::Value> args[] = {list};
  if (!script::js_runtime::v8_text(v8i, kApiMembers).ToLocal(&code) ||
      !v8::Script::Compile(context, code).ToLocal(&script) || !script->Run(context).ToLocal(&function) ||
      !function->IsFunction() ||
      !function.As<v8::Function>()->Call(context, v8::Undefined(v8i), 1, args).ToLocal(&answer) ||
      !answer->IsArray()) {
    return {};
  }
  auto kinds = answer.As<v8::Array>();
  auto members = std::make_shared<std::unordered_map<std::string, ApiMember>>();
  for (std::uint32_t i = 0; i < all.size(); ++i) {
    v8::Local<v8::Value> kind;
    if (!kinds->Get(context, i).ToLocal(&kind) || !kind->IsNumber()) return {};
    const auto n = kind.As<v8::Number>()->Value();
    (*members)[all[i]] = n == 0 ? ApiMember::None : n == 1 ? ApiMember::Data : ApiMember::Other;
  }
  return [members](std::string_view name) {
    auto it = members->find(std::string(name));
    return it == members->end() ? ApiMember::Other : it->second;
  };
}

template <class T>
void ignore(v8::Maybe<T>) {}  // a failed define leaves an exception the caller's TryCatch sees

// A script exception as `String(exception)` gives it.
// The error and the script place it arose at, when one is known.
std::string exception_text(const Error& error) {
  if (const auto* js = error.find_detail<script::js_runtime::JsException>()) {
    std::string text;
    if (js->name && js->message) {
      text = js->message->empty() ? *js->name : *js->name + ": " + *js->message;
    } else {
      std::string_view rest = js->exception_message;
      if (rest.starts_with("Uncaught ")) rest.remove_prefix(9);
      text = std::string(rest);
    }
    if (auto place = script::js_runtime::script_error_place(error)) text += "\n  at " + place->where;
    return text;
  }
  return error.full();
}

// Errors in a body are placed through its source map, kept by the body's
// name: a body that replaces one of the same name (a trigger edited from
// TypeScript to JavaScript, say) must not be placed through the old one's.
void keep_source_map(script::js_runtime::ScriptRuntime& runtime, const std::string& name,
                     const std::optional<script::modules::TranspileOutput>& transpiled) {
  if (transpiled && transpiled->source_map) {
    runtime.add_source_map(name, *transpiled->source_map);
  } else {
    runtime.drop_source_map(name);
  }
}

}  // namespace

// The parts that isolates' wakers reach from other threads. The ready set
// and the wake flag have their own locks; nothing holds both.
struct SessionScriptEngine::Shared {
  std::mutex ready_mutex;
  std::vector<IsolateId> ready;  // each id once
  std::atomic<bool> wake_posted{false};
  // Set with each mark, so a poll with nothing ready takes no lock.
  std::atomic<bool> any_ready{false};
  std::function<void()> wake;

  void mark(const IsolateId& id) {
    std::lock_guard lock(ready_mutex);
    if (std::find(ready.begin(), ready.end(), id) == ready.end()) ready.push_back(id);
    any_ready.store(true, std::memory_order_release);
  }
  void wake_parent() {
    // One wake-up is enough until the next poll.
    if (!wake_posted.exchange(true) && wake) wake();
  }
};

SessionScriptEngine::SessionScriptEngine(EngineInputs inputs) : in_(std::move(inputs)) {
  if (!in_.setup) in_.setup = bare_isolate_setup();
  cells_.subscribers = std::make_shared<EventSubscriberMap>();
  cells_.messages = std::make_shared<session::MessageBus>();
  cells_.current_line = std::make_shared<std::weak_ptr<const lines::StyledLine>>();
  cells_.homes = std::make_shared<store::Homes>();
  cells_.singletons = std::make_shared<ops::AutomationSingletons>();
  if (!in_.params && in_.home) in_.params = ops::home_param_source(*in_.home);
  shared_ = std::make_shared<Shared>();
  shared_->wake = in_.wake;
}

Result<std::unique_ptr<SessionScriptEngine>> SessionScriptEngine::create(EngineInputs inputs) {
  if (!inputs.home) return make_error("Failed to create JS runtime: no home directory");
  auto home = inputs.home->dir();
  if (!home) return std::unexpected(home.error());
  std::unique_ptr<SessionScriptEngine> engine(new SessionScriptEngine(std::move(inputs)));
  engine->server_dir_ = *home / engine->in_.server;
  // The user's own packages go by the account's nickname while signed in.
  const auto account = package_plan::signed_in_account(*engine->in_.home);
  package_plan::follow_own_installs(engine->server_dir_, account ? account->nickname : std::nullopt);
  auto plan = package_plan::build_isolate_plan({*home, engine->in_.server, account ? account->nickname : std::nullopt},
                                               engine->in_.plan_services);
  if (engine->in_.notice) {
    for (const auto& skipped : plan.skipped_modules) engine->in_.notice(skipped);
  }
  auto& built = *engine;
  engine->builder_ = std::make_unique<IsolateBuilder>(
      engine->in_, engine->server_dir_, engine->cells_,
      [&built](IsolateId id, std::unique_ptr<EngineIsolate> isolate) { built.insert(std::move(id), std::move(isolate)); },
      [&built](const IsolateId& id) { built.remove(id); });
  if (auto st = engine->builder_->start(std::move(plan)); !st) return std::unexpected(st.error());
  engine->settle_build();
  return engine;
}

void SessionScriptEngine::insert(IsolateId id, std::unique_ptr<EngineIsolate> isolate) {
  auto shared = shared_;
  isolate->runtime->set_wake_handler([shared, id] {
    shared->mark(id);
    shared->wake_parent();
  });
  shared_->mark(id);
  if (auto* replaced = find(id)) {
    release(*replaced);
    if (replaced->timer) --timed_isolates_;
  }
  EngineIsolate* const inserted = isolate.get();
  const bool main = id.is_main();
  isolates_[std::move(id)] = std::move(isolate);
  if (main) main_ = inserted;
}

void SessionScriptEngine::remove(const IsolateId& id) {
  auto it = isolates_.find(id);
  if (it == isolates_.end()) return;
  release(*it->second);
  if (it->second->timer) --timed_isolates_;
  if (it->second.get() == main_) main_ = nullptr;
  isolates_.erase(it);
}

// What an isolate holds in V8 goes before its runtime.
void SessionScriptEngine::release(EngineIsolate& isolate) {
  isolate.inspector.reset();
  if (isolate.runtime) {
    v8::Isolate::Scope scope(isolate.runtime->isolate());
    isolate.scripts.clear();
    isolate.sources.clear();
    isolate.matches.clear();
    if (isolate.functions) isolate.functions->clear();
  }
  isolate.runtime.reset();
}

void SessionScriptEngine::settle_build() {
  if (!builder_ || !builder_->finished()) return;
  lease_ = builder_->take_lease();
  builder_.reset();
}

// A build that waited for a module set's imports goes on once they are in.
void SessionScriptEngine::resume_build() {
  if (!builder_ || builder_->waiting()) return;
  if (auto st = builder_->resume(); !st) {
    log()->error("{}", st.error().full());
    if (in_.notice) in_.notice(st.error().full());
  }
  settle_build();
}

SessionScriptEngine::~SessionScriptEngine() {
  const auto endpoint = inspector_address();
  for (auto& [id, isolate] : isolates_) release(*isolate);
  main_ = nullptr;
  isolates_.clear();
  builder_.reset();
  // The endpoint closed with the main runtime: an address left behind would
  // send the inspector program to a port that someone else may hold now.
  if (endpoint) runtime::registry::remove_inspector_address(in_.session_id, *endpoint);
  log()->info("Dropping script engine");
}

EngineIsolate* SessionScriptEngine::find(const IsolateId& isolate) const {
  // Most calls (every fire of a user's trigger) are the main isolate's.
  if (isolate.is_main()) return main_;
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

script::js_runtime::ScriptRuntime* SessionScriptEngine::runtime_of(const IsolateId& isolate) {
  auto* found = find(isolate);
  return found ? found->runtime.get() : nullptr;
}

std::optional<boost::asio::ip::tcp::endpoint> SessionScriptEngine::inspector_address() const {
  auto* main = find(IsolateId::main());
  if (main == nullptr || !main->inspector) return std::nullopt;
  return main->inspector->address();
}

void SessionScriptEngine::mark_isolate_ready(const IsolateId& isolate) { shared_->mark(isolate); }

void SessionScriptEngine::mark_if_busy(const IsolateId& id, const EngineIsolate& isolate) {
  // A trigger's script mostly settles within its call: then the next turn
  // has nothing to poll it for. A timer it set, work it started or an error
  // it left is polled for as any other.
  if (!isolate.runtime->at_rest() || isolate.timer) mark_isolate_ready(id);
}

// --- event loops ---------------------------------------------------------------

engine::EventLoopPoll SessionScriptEngine::poll_event_loop() {
  // A wake posted since the last poll is taken back before the marks are
  // read, so a mark made after them wakes the runtime again. One not posted
  // needs no write: the runtime polls before every action.
  if (shared_->wake_posted.load(std::memory_order_relaxed)) shared_->wake_posted.store(false);
  if (timed_isolates_ == 0 && !builder_ && !shared_->any_ready.load()) {
    return {engine::EventLoopPoll::State::Pending, std::nullopt};
  }
  // The marked ids are swapped into this list; the two keep their room.
  std::vector<IsolateId> ids = std::move(polling_);
  ids.clear();
  // With nothing marked, a poll reads no lock.
  if (shared_->any_ready.exchange(false, std::memory_order_acquire)) {
    std::lock_guard lock(shared_->ready_mutex);
    ids.swap(shared_->ready);
  }
  // Isolates whose timer is due are polled although nothing woke them.
  if (timed_isolates_ != 0) {
    const auto now = std::chrono::steady_clock::now();
    for (auto& [id, isolate] : isolates_) {
      if (isolate->timer && *isolate->timer <= now && std::find(ids.begin(), ids.end(), id) == ids.end()) {
        ids.push_back(id);
      }
    }
  }
  bool completed = false;
  std::optional<Error> first;
  for (const auto& id : ids) {
    auto* isolate = find(id);
    if (isolate == nullptr) continue;
    auto state = isolate->runtime->poll_event_loop();
    const bool had_timer = isolate->timer.has_value();
    isolate->timer = isolate->runtime->next_timer_deadline();
    if (had_timer != isolate->timer.has_value()) isolate->timer ? ++timed_isolates_ : --timed_isolates_;
    if (!state) {
      if (!first) first = std::move(state.error());
    } else if (*state == script::js_runtime::LoopState::Idle) {
      completed = true;
    }
  }
  polling_ = std::move(ids);
  if (builder_) resume_build();
  if (first) return {engine::EventLoopPoll::State::Failed, std::move(first)};
  return {completed ? engine::EventLoopPoll::State::Done : engine::EventLoopPoll::State::Pending, std::nullopt};
}

bool SessionScriptEngine::has_ready_work() const {
  // As the poll decides what to poll.
  if (builder_ || shared_->any_ready.load()) return true;
  if (timed_isolates_ == 0) return false;
  const auto now = std::chrono::steady_clock::now();
  for (const auto& [id, isolate] : isolates_) {
    if (isolate->timer && *isolate->timer <= now) return true;
  }
  return false;
}

void SessionScriptEngine::idle() { script::js_runtime::ScriptRuntime::leave_kept_isolate(); }

bool SessionScriptEngine::functions_to_release() const {
  // Numbers are never reused: what was handed out since the last look is
  // the growth of the lists. A look walks every registration, so it waits
  // until as many were handed out as were kept then: what is held and no
  // longer referred to stays below what is referred to (or a few dozen).
  std::size_t handed_out = 0;
  for (const auto& [id, isolate] : isolates_) {
    if (isolate->functions) handed_out += isolate->functions->size();
  }
  return handed_out >= functions_.handed_out + std::max(functions_.kept, kFunctionsBeforeALook);
}

void SessionScriptEngine::release_functions(const std::vector<std::pair<IsolateId, std::uint64_t>>& kept) {
  // A build replays the actions that registered its isolate's functions.
  if (builder_) return;
  std::unordered_map<const EngineIsolate*, std::vector<bool>> keep;
  const auto mark = [&](const IsolateId& id, std::uint64_t function) {
    const EngineIsolate* isolate = find(id);
    if (isolate == nullptr || !isolate->functions || function >= isolate->functions->size()) return;
    std::vector<bool>& marks = keep[isolate];
    if (marks.empty()) marks.resize(isolate->functions->size());
    marks[function] = true;
  };
  for (const auto& [id, function] : kept) mark(id, function);
  for (const auto& [event, subscribers] : *cells_.subscribers) {
    for (const auto& subscriber : subscribers) mark(subscriber.isolate, subscriber.function);
  }
  for (const auto& [name, implementers] : cells_.messages->implementers) {
    for (const auto& implementer : implementers) mark(implementer.isolate, implementer.function);
  }
  functions_ = {};
  for (auto& [id, isolate] : isolates_) {
    if (!isolate->functions || isolate->functions->empty()) continue;
    functions_.handed_out += isolate->functions->size();
    const auto found = keep.find(isolate.get());
    v8::Isolate::Scope scope(isolate->runtime->isolate());
    auto& functions = *isolate->functions;
    for (std::size_t i = 0; i < functions.size(); ++i) {
      if (found != keep.end() && found->second[i]) {
        ++functions_.kept;
      } else {
        functions[i].Reset();
      }
    }
  }
}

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

bool SessionScriptEngine::has_event_subscribers(std::string_view event) const {
  if (cells_.subscribers->empty()) return false;  // asked at every line
  auto it = cells_.subscribers->find(ascii_lower(event));
  return it != cells_.subscribers->end() && !it->second.empty();
}

std::vector<RuntimeAction> SessionScriptEngine::host_emit(std::string_view event, std::string_view json) {
  if (const auto colon = event.find(':'); colon != std::string_view::npos && in_.catalogue) {
    auto it = event_keys_.find(event);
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
    in_.catalogue->record_sample(producer, store::InteropKind::Event, name, folded, ns, json);
  }
  std::vector<RuntimeAction> actions;
  auto it = cells_.subscribers->find(ascii_lower(event));
  if (it == cells_.subscribers->end()) return actions;
  // Read in place: nothing here runs a script that could subscribe. One
  // allocation for the calls, not one per doubling (this runs every line).
  const std::vector<EventSubscriber>& subscribers = it->second;
  actions.reserve(subscribers.size());
  auto captures = std::make_shared<session::CaptureList>();
  captures->push_back({session::CaptureText(event), std::string("event")});
  captures->push_back({session::CaptureText(json), std::string("payload")});
  for (const auto& subscriber : subscribers) {
    actions.push_back(RuntimeAction::CallJsFunction{captures, subscriber.isolate, subscriber.function, std::nullopt, 0});
  }
  return actions;
}

// --- calls ----------------------------------------------------------------------

Result<std::uint64_t> SessionScriptEngine::add_script(const IsolateId& id, const engine::InlineScript& script) {
  auto* isolate = find(id);
  if (isolate == nullptr) return make_error(fmt::format("Isolate {} not found", id.debug()));
  const std::string name = script.name.empty() ? std::string("script") : std::string(script.name);
  std::string_view body = script.text;
  std::optional<script::modules::TranspileOutput> transpiled;
  if (script.typescript) {
    if (!in_.transpiler) return make_error(fmt::format("Failed to compile {}: no TypeScript compiler", name));
    auto out = in_.transpiler->transpile_typescript(name, body);
    if (!out) return make_error(fmt::format("Failed to compile {}: {}", name, out.error().message()));
    transpiled = std::move(*out);
    body = transpiled->code;
  }
  script::js_runtime::ScriptRuntime::Scope scope(*isolate->runtime);
  auto* v8i = scope.isolate();
  v8::Local<v8::UnboundScript> unbound;
  const auto compile = [&](const std::string& source) {
    v8::Local<v8::String> code;
    if (!script::js_runtime::v8_text(v8i, source).ToLocal(&code)) return false;
    // The wrapper's line is not counted: positions are the body's own.
    v8::ScriptOrigin origin(v8i, script::js_runtime::v8_text_or_empty(v8i, name), -1);
    v8::ScriptCompiler::Source compile_source(code, origin);
    return v8::ScriptCompiler::CompileUnboundScript(v8i, &compile_source).ToLocal(&unbound);
  };
  if (const auto lookup = api_member_lookup(scope, body)) {
    // A body the bound form refuses (a member's name declared by a pattern)
    // compiles, or fails, in the plain form.
    v8::TryCatch bound_try(v8i);
    if (std::string source = inline_body_source(body, lookup); compile(source)) {
      keep_source_map(*isolate->runtime, name, transpiled);
      isolate->scripts.emplace_back(v8i, unbound->BindToCurrentContext());
      isolate->sources.push_back({std::move(source), name, body_reads_matches(body, lookup)});
      return isolate->scripts.size() - 1;
    }
  }
  v8::TryCatch try_catch(v8i);
  std::string source = inline_body_source(body, {});
  if (!compile(source)) {
    auto message = try_catch.Message();
    std::string what = "[unknown error]";
    if (try_catch.HasCaught()) {
      v8::String::Utf8Value e(v8i, try_catch.Exception());
      if (*e != nullptr) what = std::string(*e, e.length());
    }
    const int line = message.IsEmpty() ? 0 : message->GetLineNumber(scope.context()).FromMaybe(0);
    if (line <= 0) return make_error(fmt::format("Failed to compile {}: {}", name, what));
    return make_error(fmt::format("Failed to compile {}: line {}: {}", name, line, what));
  }
  keep_source_map(*isolate->runtime, name, transpiled);
  isolate->scripts.emplace_back(v8i, unbound->BindToCurrentContext());
  isolate->sources.push_back({std::move(source), name});
  return isolate->scripts.size() - 1;
}

namespace {

// Puts the call's depth in place and the earlier one back on every path.
class DepthScope {
 public:
  DepthScope(IsolateSetup& setup, script::js_runtime::OpState& state, std::uint32_t depth)
      : setup_(setup), state_(state), saved_(setup.interop_depth(state).value_or(0)) {
    setup_.set_interop_depth(state_, depth);
  }
  ~DepthScope() { setup_.set_interop_depth(state_, saved_); }

 private:
  IsolateSetup& setup_;
  script::js_runtime::OpState& state_;
  std::uint32_t saved_;
};

Result<ActionResult> completion(automation::Manager& manager, script::js_runtime::ScriptRuntime::Scope& scope,
                                const Result<v8::Local<v8::Value>>& value, std::uint32_t depth) {
  if (!value) {
    // The session is ending: that is no script error to show.
    if (value.error().kind() == ErrorKind::Terminated) return std::unexpected(value.error());
    return ActionResult::Message{exception_text(value.error())};
  }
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
                                                     std::uint64_t script, const session::CaptureList* captures,
                                                     std::uint32_t depth) {
  auto* isolate = find(id);
  if (isolate == nullptr) return make_error(fmt::format("Isolate {} not found", id.debug()));
  if (script >= isolate->scripts.size()) return make_error(fmt::format("Script {} not found", script));
  DepthScope depth_scope(*in_.setup, isolate->runtime->op_state(), depth);
  script::js_runtime::ScriptRuntime::Scope scope(*isolate->runtime);
  auto* v8i = scope.isolate();
  // The body that assigns "matches" itself enters the engine once.
  const auto& source = isolate->sources[script];
  Result<v8::Local<v8::Value>> value;
  if (!source.reads_matches) {
    value = isolate->runtime->run(scope, isolate->scripts[script].Get(v8i));
  } else if (auto body = isolate->matches.body(v8i, script, source.code, source.name, captures); !body.IsEmpty()) {
    const MatchesObjects::Running running(isolate->matches, captures);
    value = isolate->runtime->run(scope, body);
  } else {
    isolate->matches.assign(v8i, scope.context(), captures);
    value = isolate->runtime->run(scope, isolate->scripts[script].Get(v8i));
  }
  auto done = completion(manager, scope, value, depth);
  mark_if_busy(id, *isolate);
  return done;
}

bool SessionScriptEngine::script_reads_captures(const IsolateId& id, std::uint64_t script) const {
  const auto* isolate = find(id);
  return isolate == nullptr || script >= isolate->sources.size() || isolate->sources[script].reads_matches;
}

Result<ActionResult> SessionScriptEngine::call_javascript_function(automation::Manager& manager,
                                                                   const IsolateId& id, std::uint64_t function,
                                                                   const session::CaptureList* captures,
                                                                   std::uint32_t depth) {
  auto* isolate = find(id);
  if (isolate == nullptr) return make_error(fmt::format("Isolate {} not found", id.debug()));
  if (!isolate->functions || function >= isolate->functions->size()) {
    return make_error(fmt::format("Function {} not found", function));
  }
  if ((*isolate->functions)[function].IsEmpty()) {
    // Let go once nothing referred to it: nothing can still call it.
    log()->warn("Not calling function {} of {}: it was released", function, id.debug());
    return ActionResult::Done{};
  }
  DepthScope depth_scope(*in_.setup, isolate->runtime->op_state(), depth);
  script::js_runtime::ScriptRuntime::Scope scope(*isolate->runtime);
  auto* v8i = scope.isolate();
  v8::Local<v8::Value> args[] = {isolate->matches.make(v8i, scope.context(), captures)};
  auto callee = (*isolate->functions)[function].Get(v8i);
  auto value = isolate->runtime->call(scope, callee, v8::Undefined(v8i), args);
  auto done = completion(manager, scope, value, depth);
  mark_if_busy(id, *isolate);
  return done;
}

Result<ActionResult> SessionScriptEngine::execute_javascript_function(const IsolateId& id,
                                                                      const session::ScriptFunctionHandle& callback,
                                                                      std::uint64_t instance,
                                                                      const std::vector<std::string>& args) {
  auto* isolate = find(id);
  if (isolate == nullptr) return make_error(fmt::format("Isolate {} not found", id.debug()));
  if (instance != isolate->instance) {
    log()->warn(
        "Dropping widget callback into {}: minted by isolate instance {}, live instance is {} (widget outlived an "
        "engine rebuild)",
        id.debug(), instance, isolate->instance);
    return ActionResult::Done{};
  }
  const auto* function = dynamic_cast<const widgets::HeldFunction*>(callback.get());
  if (function == nullptr) return make_error("Widget callback is not a script function");
  script::js_runtime::ScriptRuntime::Scope scope(*isolate->runtime);
  auto* v8i = scope.isolate();
  if (!function->owned_by(v8i)) return make_error(fmt::format("Widget callback does not belong to {}", id.debug()));
  mark_isolate_ready(id);
  in_.setup->set_interop_depth(isolate->runtime->op_state(), 0);
  std::vector<v8::Local<v8::Value>> values;
  for (const auto& arg : args) {
    v8::Local<v8::String> text;
    v8::Local<v8::Value> v = v8::Undefined(v8i);
    if (script::js_runtime::v8_text(v8i, arg).ToLocal(&text)) v = text;
    values.push_back(v);
  }
  auto value = isolate->runtime->call(scope, function->get(v8i), v8::Undefined(v8i), values);
  if (!value) return ActionResult::Message{exception_text(value.error())};
  return ActionResult::Done{};
}

Result<ActionResult> SessionScriptEngine::invoke_link_callback(const IsolateId& id, std::uint64_t instance,
                                                               std::uint64_t callback, bool shift, bool ctrl,
                                                               bool alt) {
  auto* isolate = find(id);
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
  script::js_runtime::ScriptRuntime::Scope scope(*isolate->runtime);
  auto* v8i = scope.isolate();
  v8::Local<v8::Function> handler;
  if (!in_.setup->link_callback(isolate->runtime->op_state(), v8i, callback).ToLocal(&handler)) {
    return ActionResult::Done{};
  }
  in_.setup->set_interop_depth(isolate->runtime->op_state(), 0);
  auto context = scope.context();
  auto event = v8::Object::New(v8i);
  ignore(event->CreateDataProperty(context, script::js_runtime::v8_text(v8i, "shift"), v8::Boolean::New(v8i, shift)));
  ignore(event->CreateDataProperty(context, script::js_runtime::v8_text(v8i, "ctrl"), v8::Boolean::New(v8i, ctrl)));
  ignore(event->CreateDataProperty(context, script::js_runtime::v8_text(v8i, "alt"), v8::Boolean::New(v8i, alt)));
  v8::Local<v8::Value> args[] = {event};
  auto value = isolate->runtime->call(scope, handler, v8::Undefined(v8i), args);
  if (!value) return ActionResult::Message{exception_text(value.error())};
  return ActionResult::Done{};
}

void SessionScriptEngine::set_is_captured(const IsolateId& id, bool captured) {
  if (auto* isolate = find(id)) in_.setup->set_captured(isolate->runtime->op_state(), captured);
}

bool SessionScriptEngine::get_is_captured(const IsolateId& id) const {
  auto* isolate = find(id);
  return isolate != nullptr && in_.setup->captured(isolate->runtime->op_state());
}

}  // namespace korvel::session_engine
