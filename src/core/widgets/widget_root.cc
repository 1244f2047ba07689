#include "core/widgets/widget_root.h"

namespace korvel::widgets {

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

void WidgetRoot::insert(std::string_view creator, std::string_view name, ElementPtr element,
                        std::optional<std::uint32_t> target) const {
  auto next = std::make_shared<Registry>(*snapshot());
  auto [it, added] = next->try_emplace({std::string(creator), std::string(name)});
  it->second.element = std::move(element);
  it->second.target = target;
  if (added) it->second.enabled = true;
  publish(std::move(next));
}

void WidgetRoot::remove(std::string_view creator, std::string_view name) const {
  auto next = std::make_shared<Registry>(*snapshot());
  next->erase({std::string(creator), std::string(name)});
  publish(std::move(next));
}

void WidgetRoot::set_enabled(std::string_view creator, std::string_view name, bool enabled) const {
  auto next = std::make_shared<Registry>(*snapshot());
  if (auto it = next->find({std::string(creator), std::string(name)}); it != next->end()) {
    it->second.enabled = enabled;
  }
  publish(std::move(next));
}

bool WidgetRoot::exists(std::string_view creator, std::string_view name) const {
  return snapshot()->contains({std::string(creator), std::string(name)});
}

void WidgetRoot::clear() const { publish(std::make_shared<const Registry>()); }

void WidgetRoot::publish(std::shared_ptr<const Registry> next) const {
  state_->registry.store(std::move(next));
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

}  // namespace korvel::widgets
