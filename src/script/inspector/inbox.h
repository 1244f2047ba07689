#pragma once

// What the endpoint's network thread hands to the runtime thread: front ends
// connecting, their protocol messages, their leaving. The runtime thread
// takes them in order; a debugger pause waits here for the next one.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace korvel::script::inspector {

// The way back to one connected front end; callable from any thread, and
// after the connection or the whole server is gone (the text is dropped).
class FrontendLink {
 public:
  virtual ~FrontendLink() = default;
  virtual void send(std::string message) = 0;
};

struct InspectorEvent {
  enum class Kind { Connected, Message, Disconnected };
  Kind kind = Kind::Message;
  std::uint64_t connection = 0;
  std::string text;                    // Message
  std::shared_ptr<FrontendLink> link;  // Connected
};

class Inbox {
 public:
  // `wake` tells the runtime thread that events wait; it is called on the
  // posting thread, under the inbox's lock, so clearing it waits for a call
  // in progress.
  void set_wake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
  }

  void post(InspectorEvent event) {
    std::lock_guard lock(mutex_);
    if (event.kind == InspectorEvent::Kind::Message) pending_bytes_[event.connection] += event.text.size();
    events_.push_back(std::move(event));
    ready_.notify_all();
    if (wake_) wake_();
  }

  bool take(InspectorEvent& out) {
    std::lock_guard lock(mutex_);
    if (events_.empty()) return false;
    out = std::move(events_.front());
    events_.pop_front();
    if (out.kind == InspectorEvent::Kind::Message) {
      auto it = pending_bytes_.find(out.connection);
      if (it != pending_bytes_.end() && (it->second -= out.text.size()) == 0) pending_bytes_.erase(it);
    }
    return true;
  }

  // The bytes of one connection's messages not yet taken: the network thread
  // reads no more from a front end while the runtime is this far behind.
  std::size_t pending_bytes(std::uint64_t connection) {
    std::lock_guard lock(mutex_);
    auto it = pending_bytes_.find(connection);
    return it == pending_bytes_.end() ? 0 : it->second;
  }

  // Blocks until an event waits or `interrupt` is called.
  void wait() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !events_.empty() || interrupted_; });
    interrupted_ = false;
  }

  void interrupt() {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<InspectorEvent> events_;
  std::map<std::uint64_t, std::size_t> pending_bytes_;
  std::function<void()> wake_;
  bool interrupted_ = false;
};

}  // namespace korvel::script::inspector
