// Interop events: subscriptions by folded name in the engine's shared table,
// and emits by interned event id. Delivery is never synchronous: an emit
// queues one call per subscriber, one level deeper than the call emitting.

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/log.h"
#include "core/ops/interop_delivery.h"
#include "core/ops/interop_write_gate.h"
#include "core/ops/op_bodies.h"
#include "core/store/runtime_catalogue.h"

namespace korvel::ops {
namespace {

constexpr std::string_view kEmit = "emit";

}  // namespace

OpResult<std::uint32_t> interop_resolve_event(OpCall& call, std::uint32_t creator, std::string_view name) {
  return call.state.interop.resolve_event(creator, name);
}

OpResult<std::uint32_t> event_on(OpCall& call, std::string_view name, v8::Local<v8::Function> callback) {
  if (!call.state.session.event_subscribers) return std::unexpected(OpError::store("korvel: interop events are not available in this isolate"));
  FunctionHandles& functions = *call.state.function_handles;
  // The id is the handle's position, read before the append: with 3 handles stored, the new one
  // gets id 3.
  const std::uint64_t function = functions.size();
  functions.emplace_back(call.isolate, callback);
  // Emits look up the folded "producer#name", so a subscription matches only when its name folds
  // to that same text.
  auto& subscribers = (*call.state.session.event_subscribers)[ascii_lower(name)];
  subscribers.push_back({call.state.isolate, function});
  // Clamped, not truncated: a cast would turn index 2^32 into 0, the id of another function.
  return function > 0xFFFF'FFFFu ? 0xFFFF'FFFFu : static_cast<std::uint32_t>(function);
}

void event_off(OpCall& call, std::string_view name, std::uint32_t id) {
  if (!call.state.session.event_subscribers) return;
  auto& table = *call.state.session.event_subscribers;
  const auto it = table.find(ascii_lower(name));
  if (it == table.end()) return;
  // The isolate is compared as well as the id, because a handle position alone does not say which
  // isolate's list it belongs to. The handle keeps its slot, since later ids are positions in the
  // same list.
  std::erase_if(it->second, [&](const session::EventSubscriber& s) {
    return s.function == id && s.isolate == call.state.isolate;
  });
}

OpResult<> event_emit(OpCall& call, std::uint32_t id, std::string&& payload) {
  KorvelOpState& state = call.state;
  auto found = state.interop.event(id);
  if (!found) return std::unexpected(std::move(found.error()));
  const InteropEvent& event = **found;
  // An emit from an instance that is not the producer's home warns and still succeeds, so the
  // script sees no error.
  if (!event.home) {
    warn_non_home_write(state, event.producer, kEmit);
    return {};
  }
  // Sampling comes before the depth and subscriber checks, so an event that is dropped or that
  // nobody hears is still recorded. It also has to come before the payload is moved into the
  // captures.
  if (state.session.catalogue) {
    state.session.catalogue->record_sample(*event.producer_text, store::InteropKind::Event, event.name,
                                           event.folded_name, *event.producer_text, payload);
  }
  const std::uint32_t depth = interop_delivery_depth(call.isolate);
  // An emit at depth 63 queues calls at depth 64; an emit from one of those is dropped here, which
  // ends the chain.
  if (depth >= kInteropDepthLimit) {
    interop_log()->warn("korvel: event recursion limit reached emitting {}; dropping", event.canonical);
    return {};
  }
  if (!state.session.event_subscribers) return {};
  const auto& table = *state.session.event_subscribers;
  const auto it = table.find(event.canonical);
  if (it == table.end() || it->second.empty()) return {};
  // Read in place: queuing runs no script that could change the list.
  const std::vector<session::EventSubscriber>& subscribers = it->second;
  // One capture list is built and shared by all the queued calls, so the payload is not copied for
  // each subscriber.
  auto captures = std::make_shared<session::CaptureList>();
  captures->push_back({session::CaptureText(event.stamp), std::string("event")});
  captures->push_back({session::CaptureText(std::move(payload)), std::string("payload")});
  for (const auto& s : subscribers) {
    queue_own_action(state, session::RuntimeAction::CallJsFunction{captures, s.isolate, s.function, std::nullopt,
                                                                   depth + 1});
  }
  return {};
}

}  // namespace korvel::ops
