/*
 * Passes word of a changed registry from the thread that changed it to one listener. clear()
 * stores the empty registry first and signals afterwards, so a woken listener finds the new one.
 * The pending flag folds repeated changes into one wake until take_change() resets it. The root's
 * state and the listener's shared block each have a mutex, and the two are never held together.
 */
#include "ui/sessions/widget_root.h"

namespace korvel::ui::sessions {

struct WidgetRoot::Listener::Shared {
  std::mutex mutex;
  std::function<void()> wake;  // empty once the listener is gone
  bool pending = false;
};

WidgetRoot::Listener::~Listener() {
  if (!shared_) return;
  std::lock_guard lock(shared_->mutex);
  shared_->wake = nullptr;
}

bool WidgetRoot::Listener::take_change() {
  if (!shared_) return false;
  std::lock_guard lock(shared_->mutex);
  return std::exchange(shared_->pending, false);
}

WidgetRoot::WidgetRoot() : state_(std::make_shared<State>()) {}

void WidgetRoot::clear() const {
  state_->registry.store(std::make_shared<const Registry>());
  std::shared_ptr<Listener::Shared> listener;
  {
    std::lock_guard lock(state_->mutex);
    listener = state_->listener;
  }
  if (!listener) return;
  std::function<void()> wake;
  {
    std::lock_guard lock(listener->mutex);
    // Changes before the listener looks are reported once.
    if (!listener->wake || std::exchange(listener->pending, true)) return;
    // Copied out so that it runs with no lock held: a wake that calls take_change() would
    // otherwise deadlock on this mutex.
    wake = listener->wake;
  }
  wake();
}

WidgetRoot::Listener WidgetRoot::listen(std::function<void()> wake) const {
  auto shared = std::make_shared<Listener::Shared>();
  shared->wake = std::move(wake);
  std::lock_guard lock(state_->mutex);
  state_->listener = shared;
  return Listener(std::move(shared));
}

bool WidgetRoot::has_listener() const {
  std::shared_ptr<Listener::Shared> listener;
  {
    std::lock_guard lock(state_->mutex);
    listener = state_->listener;
  }
  if (!listener) return false;
  std::lock_guard lock(listener->mutex);
  return static_cast<bool>(listener->wake);
}

}  // namespace korvel::ui::sessions
