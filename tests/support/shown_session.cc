/*
 * Drains a session's events into plain state that tests can read or wait on from another thread.
 * pull() does the draining; the receiver's ready callback, the constructor and open_panes() call
 * it. It records under mutex_ what each event changes and then signals changed_, on which the
 * waiting methods sleep with a time limit. pull_mutex_ is taken before mutex_, so nothing may call
 * pull() while holding mutex_.
 */
#include "support/shown_session.h"

#include <variant>

#include "support/runtime_harness.h"

namespace korvel::test {

ShownSession::ShownSession(session::EventReceiver receiver, std::chrono::milliseconds patience)
    : patience_(patience), receiver_(std::move(receiver)) {
  receiver_.set_on_ready([this] { pull(); });
  // Takes what was queued before the callback was set.
  pull();
}

bool ShownSession::wait_for(const std::string& text, std::size_t times) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, patience_, [&] {
    std::size_t n = 0;
    // Steps on by one character, so overlapping matches count: "aa" is found twice in "aaa".
    for (auto at = shown_.find(text); at != std::string::npos; at = shown_.find(text, at + 1)) ++n;
    return n >= times;
  });
}

bool ShownSession::shows(std::string_view text) {
  std::lock_guard lock(mutex_);
  return shown_.find(text) != std::string::npos;
}

std::string ShownSession::text() {
  std::lock_guard lock(mutex_);
  return shown_;
}

std::vector<lines::LinkAction::Callback> ShownSession::callback_links() {
  std::lock_guard lock(mutex_);
  return links_;
}

std::optional<session::ActionSender> ShownSession::actions() {
  std::unique_lock lock(mutex_);
  // On timeout the result is empty. After a reload it is the sender of the latest ready event
  // received.
  changed_.wait_for(lock, patience_, [&] { return actions_.has_value(); });
  return actions_;
}

bool ShownSession::wait_ready(std::size_t times) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, patience_, [&] { return readies_ >= times; });
}

std::map<session::PaneKey, std::string> ShownSession::open_panes() {
  // Does not wait for a pane; it only applies events already queued before copying the map.
  pull();
  std::lock_guard lock(mutex_);
  return panes_;
}

std::optional<std::uint64_t> ShownSession::hotkey(const std::string& key) {
  std::unique_lock lock(mutex_);
  std::optional<std::uint64_t> found;
  changed_.wait_for(lock, patience_, [&] {
    for (const auto& [id, bound] : hotkeys_) {
      // No break here: if several hotkeys share the key, the one registered last wins.
      if (bound.key == key) found = id;
    }
    return found.has_value();
  });
  return found;
}

std::vector<std::pair<std::uint64_t, config::HotkeyDefinition>> ShownSession::hotkeys(std::size_t count) {
  std::unique_lock lock(mutex_);
  // The timeout is not reported: the list may then be shorter than `count`, so callers check its
  // size.
  changed_.wait_for(lock, patience_, [&] { return hotkeys_.size() >= count; });
  return hotkeys_;
}

bool ShownSession::ended() {
  std::lock_guard lock(mutex_);
  return ended_;
}

void ShownSession::pull() {
  // Held for the whole drain, so two threads pulling at once cannot apply events out of order.
  // mutex_ is taken per event, which lets readers in between.
  std::lock_guard pulling(pull_mutex_);
  while (auto tagged = receiver_.try_receive()) {
    std::lock_guard lock(mutex_);
    if (const auto* b = tagged->event.get_if<session::SessionEvent::BufferUpdates>()) {
      // The space after a batch keeps the end of one from joining the start of the next into a
      // false match.
      shown_ += render_updates(*b->updates) + " ";
      for (const auto& update : *b->updates) {
        if (!update.line) continue;
        for (const auto& span : update.line->links) {
          if (const auto* cb = std::get_if<lines::LinkAction::Callback>(&span.action.value)) links_.push_back(*cb);
        }
      }
    } else if (const auto* ready = tagged->event.get_if<session::SessionEvent::RuntimeReady>()) {
      actions_ = ready->actions;
      ++readies_;
    } else if (const auto* opened = tagged->event.get_if<session::SessionEvent::PaneOpened>()) {
      // A pane without a name is kept as an empty string, so it still counts as open.
      panes_[opened->notice.pane.key] = opened->notice.pane.name ? *opened->notice.pane.name : std::string();
    } else if (const auto* closed = tagged->event.get_if<session::SessionEvent::PaneClosed>()) {
      panes_.erase(closed->pane);
    } else if (const auto* reg = tagged->event.get_if<session::SessionEvent::RegisterHotkey>()) {
      hotkeys_.emplace_back(reg->hotkey, *reg->definition);
    } else if (const auto* unreg = tagged->event.get_if<session::SessionEvent::UnregisterHotkey>()) {
      std::erase_if(hotkeys_, [&](const auto& h) { return h.first == unreg->hotkey; });
    } else if (tagged->event.get_if<session::SessionEvent::ClearHotkeys>() != nullptr) {
      hotkeys_.clear();
    }
    changed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  ended_ = receiver_.ended();
  changed_.notify_all();
}

}  // namespace korvel::test
