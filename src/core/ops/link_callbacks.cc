/*
 * Keeps click handlers in a sliding window and turns a link's running id into a position in it.
 */
#include "core/ops/link_callbacks.h"

#include "core/ops/korvel_op_state.h"
#include "script/js_runtime/extension.h"

namespace korvel::ops {

std::uint64_t LinkCallbacks::add(v8::Isolate* isolate, v8::Local<v8::Function> fn) {
  if (entries_.size() == kCapacity) {
    entries_.pop_front();  // releases the handler
    ++removed_;
  }
  entries_.emplace_back(isolate, fn);
  // The first handler gets id 0. The 8193rd add drops one, so its id is 1 + 8192 - 1 = 8192.
  return removed_ + entries_.size() - 1;
}

std::optional<v8::Local<v8::Function>> LinkCallbacks::find(v8::Isolate* isolate, std::uint64_t instance,
                                                          std::uint64_t id) const {
  // Ids below removed_ are ruled out first, because the unsigned subtraction would wrap for them.
  if (instance != instance_ || id < removed_ || id - removed_ >= entries_.size()) return std::nullopt;
  return entries_[id - removed_].Get(isolate);
}

LinkCallbacks& link_callbacks(v8::Isolate* isolate) {
  script::js_runtime::OpState& ops = script::js_runtime::op_state(isolate);
  if (auto* table = ops.try_get<LinkCallbacks>()) return *table;
  ops.put(LinkCallbacks(korvel_op_state(isolate).instance));
  return *ops.try_get<LinkCallbacks>();
}

}  // namespace korvel::ops
