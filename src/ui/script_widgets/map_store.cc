/*
 * Keeps one map view for each element id and passes messages and player moves to it, then tells
 * the widget watching that id. The last player position is remembered, so a view made later starts
 * there. A view has to be made before it can be watched or sent messages.
 */
#include "ui/script_widgets/map_store.h"

#include "map_widget/map_view.h"

namespace korvel::ui::script_widgets {

MapViewStore::MapViewStore() = default;

MapViewStore::~MapViewStore() {
  // This body runs before entries_ is destroyed, so the views still exist while their widgets let
  // go of them.
  for (auto& [id, entry] : entries_) {
    if (entry.context && entry.released) entry.released();
  }
}

MapViewStore::View& MapViewStore::view(std::uint64_t id, const mapper::Mapper& mapper) {
  auto found = entries_.find(id);
  // A known id gets its stored view back, and `mapper` is not used then.
  if (found != entries_.end()) return *found->second.view;
  auto made = std::make_unique<View>(mapper);
  // Straight onto the player's room, with no fade from an empty map.
  if (player_) {
    made->area = player_->area;
    (void)made->update(*player_);
  }
  return *entries_.emplace(id, Entry{std::move(made), nullptr, nullptr, nullptr}).first->second.view;
}

void MapViewStore::apply(std::uint64_t id, map_widget::map_view::Message message) {
  auto found = entries_.find(id);
  if (found == entries_.end()) return;
  // The view's updates start no work of their own.
  (void)found->second.view->update(std::move(message));
  tell(found->second);
}

void MapViewStore::player_moved(const map::AreaId& area, std::optional<map::RoomNumber> room) {
  player_ = map_widget::map_view::message::PlayerMoved{area, room};
  for (auto& [id, entry] : entries_) {
    (void)entry.view->update(*player_);
    tell(entry);
  }
}

void MapViewStore::watch(std::uint64_t id, QObject* context, std::function<void()> changed,
                         std::function<void()> released) {
  auto found = entries_.find(id);
  if (found == entries_.end()) return;
  found->second.context = context;
  found->second.changed = std::move(changed);
  found->second.released = std::move(released);
}

void MapViewStore::tell(Entry& entry) {
  // The QPointer turns null when the watching object is destroyed, so a callback that captured it
  // is not called afterwards.
  if (entry.context && entry.changed) entry.changed();
}

}  // namespace korvel::ui::script_widgets
