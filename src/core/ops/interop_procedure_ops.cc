// Interop procedures: one implementation per folded "producer#name", posts
// delivered to it as calls one level deeper than the post, and the posts
// that come before it held in a bounded queue while the producer can still
// register.

#include <fmt/format.h>

#include "base/ascii.h"
#include "core/ops/interop_delivery.h"
#include "core/ops/interop_write_gate.h"
#include "core/ops/op_bodies.h"
#include "core/store/runtime_catalogue.h"
#include "core/store/session_store.h"

namespace korvel::ops {
namespace {

// Goes to gate_interop_write as the verb and ends up in its messages: a consumer root is refused
// with "korvel: interop procedure implement through a read-only consumer root".
constexpr std::string_view kImplement = "procedure implement";

// Payload first, sender second, in one shared list, so several queued calls can hold the same
// captures.
session::SharedCaptures post_captures(std::string payload, std::string sender) {
  auto captures = std::make_shared<session::CaptureList>();
  captures->push_back({session::CaptureText(std::move(payload)), std::string("payload")});
  captures->push_back({session::CaptureText(std::move(sender)), std::string("sender")});
  return captures;
}

// Both ops build their bus key here, so a post and a registration that differ only in ASCII case
// still meet: producer text "Owner/Pkg" with name "Open" gives "owner/pkg#open".
std::string canonical_name(const InteropRoot& root, std::string_view name) {
  return ascii_lower(fmt::format("{}#{}", *root.producer_text, name));
}

// Whether a post to nobody may wait: the user's code and installed packages
// can still register; a protocol producer or a package that is not here
// never will.
bool may_register_later(const KorvelOpState& state, const store::ProducerKey& producer) {
  switch (producer.kind()) {
    case store::ProducerKey::Kind::User: return true;
    case store::ProducerKey::Kind::Protocol: return false;
    case store::ProducerKey::Kind::Package:
      // A null homes map answers no, like a package missing from it, and the post is then dropped
      // rather than held.
      return state.session.homes && state.session.homes->contains({producer.owner(), producer.name()});
  }
  return false;
}

}  // namespace

OpResult<> procedure_on(OpCall& call, std::uint32_t creator, std::string&& name, v8::Local<v8::Function> impl) {
  KorvelOpState& state = call.state;
  auto root = state.interop.root(creator);
  if (!root) return std::unexpected(std::move(root.error()));
  auto gate = gate_interop_write(state, **root, kImplement);
  if (!gate) return std::unexpected(std::move(gate.error()));
  // An ignored write and a session without a bus both end as success, before the function is added
  // to the handle list.
  if (!*gate || !state.session.messages) return {};
  FunctionHandles& functions = *state.function_handles;
  // Read before the append, so it is the new handle's position: with 4 handles stored, the
  // function gets id 4.
  const std::uint64_t function = functions.size();
  functions.emplace_back(call.isolate, impl);
  std::string canonical = canonical_name(**root, name);
  session::MessageBus& bus = *state.session.messages;
  std::deque<session::PendingPost> waiting = bus.take_pending(canonical);
  // The assignment replaces an earlier implementer, so the latest registration wins. It moves the
  // key away, which is why the waiting posts are taken first.
  bus.implementers[std::move(canonical)] = {{state.isolate, function}};
  if (waiting.empty()) return {};
  const std::uint32_t depth = interop_delivery_depth(call.isolate);
  // By now the posts have left the queue and the implementer is registered, so reaching the limit
  // loses the posts but keeps the registration.
  if (depth >= kInteropDepthLimit) {
    interop_log()->warn("korvel: message recursion limit reached releasing {} pending post(s) to {}#{}; dropping",
                        waiting.size(), *(*root)->producer_text, name);
    return {};
  }
  for (auto& post : waiting) {
    queue_own_action(state, session::RuntimeAction::CallJsFunction{
                                post_captures(std::move(post.payload), std::move(post.sender)), state.isolate,
                                function, std::nullopt, depth + 1});
  }
  return {};
}

OpResult<> procedure_post(OpCall& call, std::uint32_t target, std::string&& name, std::string&& payload) {
  KorvelOpState& state = call.state;
  auto found = state.interop.root(target);
  if (!found) return std::unexpected(std::move(found.error()));
  const InteropRoot& root = **found;
  std::string sender = sender_text(state.isolate);
  // Sampled ahead of the checks below, so a post that is then dropped is still recorded. The
  // payload must not be moved before this point.
  if (state.session.catalogue) {
    state.session.catalogue->sample_dynamic(*root.producer_text, store::InteropKind::Procedure, name, sender, payload);
  }
  // A call one level below the limit can still post, and that delivery runs at the limit; a post
  // made from there is dropped. This stops handlers that keep posting to each other.
  if (interop_delivery_depth(call.isolate) >= kInteropDepthLimit) {
    interop_log()->warn("korvel: message recursion limit reached posting to {}#{}; dropping", *root.producer_text, name);
    return {};
  }
  if (!state.session.messages) return {};
  session::MessageBus& bus = *state.session.messages;
  std::string canonical = canonical_name(root, name);
  if (auto it = bus.implementers.find(canonical); it != bus.implementers.end() && !it->second.empty()) {
    const auto receivers = it->second;
    auto captures = post_captures(std::move(payload), std::move(sender));
    const std::uint32_t depth = interop_delivery_depth(call.isolate) + 1;
    for (const auto& r : receivers) {
      queue_own_action(state, session::RuntimeAction::CallJsFunction{captures, r.isolate, r.function, std::nullopt, depth});
    }
    return {};
  }
  if (!may_register_later(state, root.producer)) {
    interop_log()->warn("korvel: message post to {}#{} dropped: the producer is not installed", *root.producer_text, name);
    return {};
  }
  auto queue = bus.pending.find(canonical);
  if (queue == bus.pending.end()) {
    // Each waiting name costs a queue; past the cap names are being minted
    // without bound.
    std::size_t& opened = bus.opened_by[sender];
    // The count belongs to the sender that opens a queue. Posting to a name that already has a
    // queue skips this check, so a sender at its limit can still add to existing queues. Unlike
    // the drops above, this refusal reaches the script as an error.
    if (opened >= session::kPendingProcedureNameLimit) {
      return std::unexpected(OpError::store(fmt::format(
          "korvel: {} already has posts waiting for {} procedures that nobody implements yet; post to {}#{} "
          "refused — post only to procedures that a producer registers",
          sender, session::kPendingProcedureNameLimit, *root.producer_text, name)));
    }
    ++opened;
    queue = bus.pending.emplace(std::move(canonical), session::PendingQueue{{}, sender}).first;
  }
  std::deque<session::PendingPost>& posts = queue->second.posts;
  // Making room first keeps the queue at its limit: if the limit were 3 and a, b, c were waiting,
  // posting d would leave b, c, d.
  if (posts.size() >= session::kPendingPostLimit) {
    posts.pop_front();
    interop_log()->warn("korvel: pending-message buffer for {}#{} overflowed; dropped the oldest post",
                        *root.producer_text, name);
  }
  posts.push_back({std::move(payload), std::move(sender)});
  return {};
}

}  // namespace korvel::ops
