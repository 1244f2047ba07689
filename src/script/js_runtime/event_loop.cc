// The event loop of a runtime: timers, completions posted from other
// threads, dynamic imports, microtask checkpoints, and the errors nobody
// caught (thrown by a callback, or a rejection left without a handler).

#include <cmath>

#include "script/js_runtime/runtime_impl.h"

namespace korvel::script::js_runtime {

using Clock = std::chrono::steady_clock;

void ScriptRuntime::Impl::microtask_checkpoint() { isolate->PerformMicrotaskCheckpoint(); }

void ScriptRuntime::Impl::timed_checkpoint() {
  const bool arm = watch_depth == 0;
  if (arm) watchdog->arm(options.limits.call);
  ++watch_depth;
  microtask_checkpoint();
  --watch_depth;
  const bool fired = arm && watchdog->disarm();
  if (fired) uncaught.push_back(Error(call_timeout_text(options.limits.call)));
  settled = watch_depth == 0 && !fired;
}

std::optional<Error> ScriptRuntime::Impl::take_uncaught(v8::Local<v8::Context> context) {
  if (!uncaught.empty()) {
    Error first = std::move(uncaught.front());
    uncaught.erase(uncaught.begin());
    return first;
  }
  if (!rejections.empty()) {
    v8::HandleScope scope(isolate);
    auto [promise, value] = std::move(rejections.front());
    rejections.erase(rejections.begin());
    return exception_error(context, value.Get(isolate), v8::Local<v8::Message>(), true);
  }
  return std::nullopt;
}

std::uint64_t ScriptRuntime::Impl::add_timer(v8::Local<v8::Function> callback, double delay_ms, bool repeat,
                                             std::vector<v8::Global<v8::Value>> args) {
  // As browsers do: a delay that is not a positive number means "at once",
  // and delays are whole milliseconds.
  if (!std::isfinite(delay_ms) || delay_ms < 0) delay_ms = 0;
  delay_ms = std::min(delay_ms, 2147483647.0);
  const auto delay = std::chrono::milliseconds(static_cast<std::int64_t>(delay_ms));
  Timer timer;
  timer.id = next_timer_id++;
  timer.due = Clock::now() + delay;
  timer.interval = delay;
  timer.repeat = repeat;
  timer.seq = next_timer_seq++;
  timer.callback.Reset(isolate, callback);
  timer.args = std::move(args);
  timer_queue.emplace(timer.due, timer.seq, timer.id);
  const auto id = timer.id;
  timers.emplace(id, std::move(timer));
  return id;
}

void ScriptRuntime::Impl::clear_timer(std::uint64_t id) {
  auto it = timers.find(id);
  if (it == timers.end()) return;
  timer_queue.erase({it->second.due, it->second.seq, id});
  timers.erase(it);
}

bool ScriptRuntime::Impl::has_pending_work() {
  if (!timers.empty() || !dynamic_imports.empty() || ops_in_flight.load() > 0) return true;
  // A post that lands after this look wakes the runtime itself.
  if (!mailbox->has_items.load(std::memory_order_acquire)) return false;
  std::lock_guard lock(mailbox->mutex);
  return !mailbox->items.empty();
}

bool ScriptRuntime::Impl::nothing_to_turn() {
  if (!settled || !uncaught.empty() || !rejections.empty() || !dynamic_imports.empty()) return false;
  if (!timer_queue.empty() && std::get<0>(*timer_queue.begin()) <= Clock::now()) return false;
  std::lock_guard lock(mailbox->mutex);
  return mailbox->items.empty();
}

void ScriptRuntime::Impl::wait_for_work(Clock::time_point until) {
  if (!dynamic_imports.empty()) return;
  std::unique_lock lock(mailbox->mutex);
  mailbox->ready.wait_until(lock, until, [&] { return !mailbox->items.empty(); });
}

Result<LoopState> ScriptRuntime::Impl::turn(v8::Local<v8::Context> context) {
  v8::HandleScope scope(isolate);
  if (termination->terminated.load()) return std::unexpected(Error::terminated());
  if (out_of_memory.load()) {
    // The call that reached the limit said so; nothing of this runtime runs again.
    drop_work();
    if (auto error = take_uncaught(context)) return std::unexpected(std::move(*error));
    return LoopState::Idle;
  }

  std::vector<std::function<void(v8::Local<v8::Context>)>> done;
  {
    std::lock_guard lock(mailbox->mutex);
    done.swap(mailbox->items);
    mailbox->has_items.store(false, std::memory_order_relaxed);
  }
  for (auto& work : done) {
    auto result = guarded(context, [&]() -> v8::MaybeLocal<v8::Value> {
      work(context);
      return v8::Undefined(isolate);
    });
    if (!result) uncaught.push_back(std::move(result.error()));
  }

  if (!dynamic_imports.empty()) {
    run_dynamic_imports(context);
    timed_checkpoint();
  }

  // Only timers due when the turn began run in it; one a callback sets with
  // no delay waits for the next turn, so a loop of them cannot starve the
  // session.
  const auto now = Clock::now();
  std::vector<std::uint64_t> due;
  for (const auto& [when, seq, id] : timer_queue) {
    if (when > now) break;
    due.push_back(id);
  }
  for (auto id : due) {
    auto it = timers.find(id);
    if (it == timers.end()) continue;  // cleared by an earlier callback of this turn
    Timer& timer = it->second;
    timer_queue.erase({timer.due, timer.seq, id});
    v8::Local<v8::Function> callback = timer.callback.Get(isolate);
    std::vector<v8::Local<v8::Value>> args;
    for (const auto& arg : timer.args) args.push_back(arg.Get(isolate));
    if (timer.repeat) {
      timer.due = std::max(now, timer.due + std::max(timer.interval, std::chrono::milliseconds(1)));
      timer.seq = next_timer_seq++;
      timer_queue.emplace(timer.due, timer.seq, id);
    } else {
      timers.erase(it);
    }
    auto result = guarded(context, [&] {
      return callback->Call(context, context->Global(), static_cast<int>(args.size()), args.data());
    });
    if (!result) {
      uncaught.push_back(std::move(result.error()));
      break;
    }
  }
  timed_checkpoint();
  if (auto error = take_uncaught(context)) return std::unexpected(std::move(*error));
  return has_pending_work() ? LoopState::Pending : LoopState::Idle;
}

Result<LoopState> ScriptRuntime::poll_event_loop() {
  // Most polls follow a call that ran its microtasks and left nothing else:
  // those are answered without entering the isolate.
  if (!impl_->termination->terminated.load() && impl_->nothing_to_turn()) {
    return impl_->has_pending_work() ? LoopState::Pending : LoopState::Idle;
  }
  Scope scope(*this);
  return impl_->turn(scope.context());
}

bool ScriptRuntime::at_rest() const {
  if (impl_->termination->terminated.load() || !impl_->settled) return false;
  if (!impl_->uncaught.empty() || !impl_->rejections.empty()) return false;
  return !impl_->has_pending_work();
}

std::optional<Clock::time_point> ScriptRuntime::next_timer_deadline() const {
  // A dynamic import waits for the next turn, which should come at once.
  if (!impl_->dynamic_imports.empty()) return Clock::now();
  if (impl_->timer_queue.empty()) return std::nullopt;
  return std::get<0>(*impl_->timer_queue.begin());
}

}  // namespace korvel::script::js_runtime
