#pragma once

// A session's script widget panels: the registry the lifecycle operations
// mount them in, on the runtime thread, and the notifier that tells the
// interface to draw them again. The interface reads a snapshot without a
// lock; every change publishes a new one, so a snapshot never changes.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/widgets/element.h"

namespace korvel::widgets {

class WidgetRoot {
 public:
  struct Entry {
    ElementPtr element;
    std::optional<std::uint32_t> target;  // the pane's name id; none: the main pane
    bool enabled = true;

    // Whether the pane of name id `pane` shows it (the main pane is 0).
    [[nodiscard]] bool shown_on(std::uint32_t pane) const {
      return enabled && (target ? *target == pane : pane == 0);
    }
  };
  // Keyed by creator text, then widget name, each compared byte by byte.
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

  // The writers run on the session's runtime thread (clear also at start,
  // before it runs); each publishes and notifies, changed or not.
  // Mounts or replaces; a replaced entry keeps its enabled flag.
  void insert(std::string_view creator, std::string_view name, ElementPtr element,
              std::optional<std::uint32_t> target) const;
  void remove(std::string_view creator, std::string_view name) const;
  void set_enabled(std::string_view creator, std::string_view name, bool enabled) const;
  [[nodiscard]] bool exists(std::string_view creator, std::string_view name) const;
  void clear() const;

  // Replaces the listener, if any.
  [[nodiscard]] Listener listen(std::function<void()> wake) const;
  [[nodiscard]] bool has_listener() const;

 private:
  void publish(std::shared_ptr<const Registry> next) const;

  struct State {
    std::atomic<std::shared_ptr<const Registry>> registry{std::make_shared<const Registry>()};
    std::mutex mutex;
    std::shared_ptr<Listener::Shared> listener;
  };
  std::shared_ptr<State> state_;
};

}  // namespace korvel::widgets
