#pragma once

// The views of a session's script map elements, kept on the interface side
// so that each element's zoom and pan survive every redraw and script
// reload. Each element has a view of its own under its map widget id; all
// of them follow the player. One per session, on the interface thread only.
// The store owns the views: the widgets showing them let go when it goes,
// so no view keeps the session's mapper alive after the session.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QPointer>

#include "cloud/map/map_ids.h"
#include "map_widget/map_view_message.h"

namespace korvel::mapper {
class Mapper;
}
namespace korvel::map_widget::map_view {
class MapView;
}

namespace korvel::ui::script_widgets {

class MapViewStore {
 public:
  using View = map_widget::map_view::MapView;

  MapViewStore();
  ~MapViewStore();
  MapViewStore(const MapViewStore&) = delete;
  MapViewStore& operator=(const MapViewStore&) = delete;

  // The view of element `id`; at its first look a new one for `mapper`, on
  // the player's last known room.
  View& view(std::uint64_t id, const mapper::Mapper& mapper);
  [[nodiscard]] bool holds(std::uint64_t id) const { return entries_.contains(id); }
  // Applies `message` to the view of `id`, if it is stored.
  void apply(std::uint64_t id, map_widget::map_view::Message message);
  // The player is now in `room` of `area`: every view follows.
  void player_moved(const map::AreaId& area, std::optional<map::RoomNumber> room);
  // While `context` lives, calls `changed` after each change of the view of
  // `id` and `released` when the store goes, in place of whatever was
  // called before.
  void watch(std::uint64_t id, QObject* context, std::function<void()> changed, std::function<void()> released);

 private:
  struct Entry {
    std::unique_ptr<View> view;
    QPointer<QObject> context;
    std::function<void()> changed;
    std::function<void()> released;
  };
  static void tell(Entry& entry);

  std::map<std::uint64_t, Entry> entries_;
  std::optional<map_widget::map_view::message::PlayerMoved> player_;
};

}  // namespace korvel::ui::script_widgets
