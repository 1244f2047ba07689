#pragma once

// A session's automation or catalogue broadcast as the window hears it. Each
// poll looks the session up in the process's registry (a session not
// running yet is looked up again at the next poll, every 150 ms) and
// subscribes to the runtime it finds, again when that runtime was rebuilt.
//
// The automation stream is a listing followed by changes, so a change lost
// to a full queue would leave the window's list wrong: the stream then
// subscribes afresh and drops what it hears until the listing the runtime
// sends a new subscriber. The old receiver is kept until then, because the
// runtime sends that listing only when it counts more subscribers than it
// saw. A runtime that ends leaves an empty listing. Catalogue snapshots are
// whole, so a lost one is simply skipped.

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "base/sync/broadcast.h"
#include "core/runtime/registry.h"
#include "core/session/runtime_events.h"

namespace korvel::ui::automations_window {

inline constexpr std::chrono::milliseconds kStreamPollInterval{150};

template <class T>
struct StreamTraits;

template <>
struct StreamTraits<session::AutomationEvent> {
  static constexpr bool kListingFirst = true;
  static const sync::BroadcastSender<session::AutomationEvent>& of(const runtime::Runtime& r) {
    return r.automation_events;
  }
  static bool is_listing(const session::AutomationEvent& e) {
    return std::holds_alternative<session::AutomationEvent::Snapshot>(e.value);
  }
  static std::optional<session::AutomationEvent> ended() {
    return session::AutomationEvent{session::AutomationEvent::Snapshot{
        std::make_shared<const std::vector<session::AutomationSummary>>()}};
  }
};

template <>
struct StreamTraits<session::CatalogueEvent> {
  static constexpr bool kListingFirst = false;
  static const sync::BroadcastSender<session::CatalogueEvent>& of(const runtime::Runtime& r) {
    return r.catalogue_events;
  }
  static bool is_listing(const session::CatalogueEvent&) { return true; }
  static std::optional<session::CatalogueEvent> ended() { return std::nullopt; }
};

template <class T>
class SessionStream {
  using Traits = StreamTraits<T>;

 public:
  explicit SessionStream(session::SessionId session) : session_(session) {}

  [[nodiscard]] session::SessionId session() const { return session_; }

  // What arrived since the last poll, in order.
  std::vector<T> poll() {
    std::vector<T> out;
    auto current = runtime::registry::get_runtime(session_);
    if (!current) {
      if (receiver_) {
        receiver_.reset();
        held_.reset();
        if (auto last = Traits::ended()) out.push_back(std::move(*last));
      }
      return out;
    }
    if (!receiver_ || owner_.lock() != *current) {
      held_.reset();
      subscribe(*current);
    }
    while (auto item = receiver_->try_receive()) {
      if (item->missed > 0 && Traits::kListingFirst) {
        // The first receiver is held until the listing; a later one that
        // lost items too is just replaced.
        if (!held_) held_ = std::move(receiver_);
        subscribe(*current);
        continue;
      }
      if (waiting_for_listing_) {
        if (!Traits::is_listing(item->value)) continue;
        waiting_for_listing_ = false;
        held_.reset();
      }
      out.push_back(std::move(item->value));
    }
    return out;
  }

 private:
  // The new receiver exists before the one it replaces goes.
  void subscribe(const std::shared_ptr<const runtime::Runtime>& runtime) {
    auto fresh = Traits::of(*runtime).subscribe();
    receiver_.reset();
    receiver_.emplace(std::move(fresh));
    waiting_for_listing_ = Traits::kListingFirst;
    owner_ = runtime;
  }

  session::SessionId session_;
  std::weak_ptr<const runtime::Runtime> owner_;
  std::optional<sync::BroadcastReceiver<T>> receiver_;
  std::optional<sync::BroadcastReceiver<T>> held_;
  bool waiting_for_listing_ = false;
};

}  // namespace korvel::ui::automations_window
