#pragma once

// What the isolates of one script engine share to hear each other: who
// listens to each event, who implements each procedure and the posts that
// wait for an implementation. The engine creates both tables empty and
// hands them to every isolate it builds; a rebuild starts them afresh.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/session/isolate_id.h"

namespace korvel::session {

// One handler subscribed to an event: the isolate and the id of the
// function it registered there.
struct EventSubscriber {
  IsolateId isolate;
  std::uint64_t function = 0;
};

// Folded event name -> subscribers in subscription order.
using EventSubscriberMap = std::map<std::string, std::vector<EventSubscriber>, std::less<>>;
using SharedEventSubscribers = std::shared_ptr<EventSubscriberMap>;

// Posts wait for an implementation at most this deep per procedure, and
// one isolate keeps at most this many procedure names waiting.
inline constexpr std::size_t kPendingPostLimit = 64;
inline constexpr std::size_t kPendingProcedureNameLimit = 1024;

struct PendingPost {
  std::string payload;
  std::string sender;
};

struct PendingQueue {
  std::deque<PendingPost> posts;
  // The sender whose post opened the queue, who counts it against its cap.
  std::string opener;
};

// Procedures by folded "producer#name": the one implementation, and the
// posts that came before it.
struct MessageBus {
  std::unordered_map<std::string, std::vector<EventSubscriber>> implementers;
  std::unordered_map<std::string, PendingQueue> pending;
  // Waiting queues by the sender that opened them.
  std::unordered_map<std::string, std::size_t> opened_by;

  // Takes the queue of a name (empty when there is none).
  std::deque<PendingPost> take_pending(const std::string& canonical) {
    const auto it = pending.find(canonical);
    if (it == pending.end()) return {};
    if (auto count = opened_by.find(it->second.opener); count != opened_by.end() && --count->second == 0) {
      opened_by.erase(count);
    }
    std::deque<PendingPost> posts = std::move(it->second.posts);
    pending.erase(it);
    return posts;
  }
};
using SharedMessageBus = std::shared_ptr<MessageBus>;

// Drops what an isolate that is gone subscribed and implemented, so that
// nothing is delivered to it.
inline void forget_isolate(EventSubscriberMap& events, MessageBus& bus, const IsolateId& isolate) {
  const auto theirs = [&](const EventSubscriber& s) { return s.isolate == isolate; };
  for (auto& [name, subscribers] : events) std::erase_if(subscribers, theirs);
  for (auto& [name, receivers] : bus.implementers) std::erase_if(receivers, theirs);
}

}  // namespace korvel::session
