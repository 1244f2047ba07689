/*
 * Carries answers to the isolate's loop and settles them there in batches. Arriving answers gather
 * under the mutex, a flush moves the held async op into one post, and the posted handler takes all
 * that has gathered. A held op and a pending post never exist together.
 */
#include "core/ops/exit_answers.h"

#include <algorithm>

namespace korvel::ops {

void ExitAnswers::expect(v8::Isolate* isolate, std::uint64_t ticket, std::optional<ExitPaint> paint) {
  if (paint) paints_.emplace(ticket, std::move(*paint));
  std::lock_guard lock(mutex_);
  ++owed_;
  if (!holding_ && !posted_) {
    held_ = script::js_runtime::begin_async_op(isolate);
    holding_ = true;
  }
}

void ExitAnswers::answer(std::uint64_t ticket, cloud::api::CloudResult<map::Exit> result) {
  std::lock_guard lock(mutex_);
  ready_.emplace_back(ticket, std::move(result));
}

void ExitAnswers::flush() {
  script::js_runtime::AsyncCompletion posting;
  {
    std::lock_guard lock(mutex_);
    // A flush during a pending post can do nothing, since that post swaps out whatever is ready
    // when it runs.
    if (ready_.empty() || posted_ || !holding_) return;
    posting = std::move(held_);
    holding_ = false;
    posted_ = true;
  }
  // A gone isolate's mailbox drops the work, and with it this reference.
  posting.post([self = shared_from_this()](v8::Local<v8::Context> context) { self->settle_ready(context); });
}

void ExitAnswers::settle_ready(v8::Local<v8::Context> context) {
  v8::Isolate* isolate = context->GetIsolate();
  std::vector<std::pair<std::uint64_t, cloud::api::CloudResult<map::Exit>>> ready;
  {
    std::lock_guard lock(mutex_);
    ready.swap(ready_);
    posted_ = false;
    // The min stops the unsigned count from wrapping: 3 owed and 2 ready leaves 1, so an op is
    // held again.
    owed_ -= std::min<std::uint64_t>(owed_, ready.size());
    // The post that ran this carried the count; what is still owed needs one.
    if (owed_ > 0 && !holding_) {
      held_ = script::js_runtime::begin_async_op(isolate);
      holding_ = true;
    }
  }
  // Settling happens outside the lock, so code it runs can call expect, which takes the same
  // mutex.
  for (auto& [ticket, result] : ready) {
    v8::HandleScope scope(isolate);
    std::optional<ExitPaint> paint;
    if (!paints_.empty()) {
      if (auto it = paints_.find(ticket); it != paints_.end()) {
        paint = std::move(it->second);
        paints_.erase(it);
      }
    }
    settle_(isolate, ticket, std::move(result), std::move(paint));
  }
}

}  // namespace korvel::ops
