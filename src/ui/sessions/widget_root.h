#pragma once

// A session's script widget panels: the registry the runtime mounts them in
// and the notifier that tells the interface to draw them again. Scripts
// cannot mount widgets yet, so the registry stays empty; the runtime still
// empties it at every start and reload, and the interface still hears of it.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace korvel::ui::sessions {

class WidgetRoot {
 public:
  // One mounted widget panel; what it shows comes with script widgets.
  struct Entry {
    bool enabled = true;
  };
  // Keyed by creator, then name.
  using Registry = std::map<std::pair<std::string, std::string>, Entry>;

  // The interface's end of the notifier: `wake` runs on the thread that
  // changed the registry, once for any number of changes until the
  // listener takes them. Stops listening when destroyed.
  class Listener {
   public:
    Listener() = default;
    Listener(Listener&&) noexcept = default;
    Listener& operator=(Listener&&) noexcept = default;
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener();
    // Whether a change came since the last call.
    bool take_change();

    struct Shared;

   private:
    friend class WidgetRoot;
    explicit Listener(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
  };

  WidgetRoot();

  // The current registry, read without a lock.
  [[nodiscard]] std::shared_ptr<const Registry> snapshot() const { return state_->registry.load(); }
  // Stores an empty registry and signals the listener, if there is one.
  // Any thread.
  void clear() const;
  // Replaces the listener, if any.
  [[nodiscard]] Listener listen(std::function<void()> wake) const;
  [[nodiscard]] bool has_listener() const;

 private:
  struct State {
    std::atomic<std::shared_ptr<const Registry>> registry{std::make_shared<const Registry>()};
    std::mutex mutex;
    std::shared_ptr<Listener::Shared> listener;
  };
  std::shared_ptr<State> state_;
};

}  // namespace korvel::ui::sessions
