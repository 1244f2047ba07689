/*
 * Answers the area operations of a map back-end with one StorageUnavailable error that carries the
 * reason given at construction. Each body is a coroutine, so the error arrives when the call is
 * awaited, and the object must live until then because the reason is read from it. Operations not
 * overridden here keep the MapperBackend defaults: listing atlases succeeds with an empty list,
 * for example.
 */
#include "cloud/backends/unavailable_maps.h"

#include <string>

namespace korvel::backends {


Pending<map::Area> UnavailableMaps::create_area(CreateAreaRequest) { co_return unavailable(); }
// Fails instead of answering an empty list, so a caller can tell storage that is off from storage
// without maps.
Pending<std::vector<map::Area>> UnavailableMaps::list_areas() { co_return unavailable(); }
Pending<map::AreaWithDetails> UnavailableMaps::get_area(AreaId) { co_return unavailable(); }
// The default move_area_to_atlas ends here as well, and so fails with the same reason.
Pending<void> UnavailableMaps::update_area(AreaId, AreaUpdates) { co_return unavailable(); }
// Deleting fails too, although nothing is stored: success would tell the caller that an area is
// gone.
Pending<void> UnavailableMaps::delete_area(AreaId) { co_return unavailable(); }
Pending<void> UnavailableMaps::set_area_property(AreaId, std::string, std::string) { co_return unavailable(); }
Pending<void> UnavailableMaps::delete_area_property(AreaId, std::string) { co_return unavailable(); }
Pending<map::Room> UnavailableMaps::update_room(RoomKey, map::RoomUpdates) { co_return unavailable(); }
Pending<void> UnavailableMaps::delete_room(RoomKey) { co_return unavailable(); }
Pending<void> UnavailableMaps::set_room_property(RoomKey, std::string, std::string) { co_return unavailable(); }
Pending<void> UnavailableMaps::delete_room_property(RoomKey, std::string) { co_return unavailable(); }
Pending<void> UnavailableMaps::add_room_tag(RoomKey, std::string) { co_return unavailable(); }
Pending<void> UnavailableMaps::remove_room_tag(RoomKey, std::string) { co_return unavailable(); }
Pending<map::Exit> UnavailableMaps::create_room_exit(RoomKey, map::ExitArgs) { co_return unavailable(); }
Pending<void> UnavailableMaps::update_exit(AreaId, boost::uuids::uuid, map::ExitUpdates) { co_return unavailable(); }
Pending<void> UnavailableMaps::delete_exit(AreaId, boost::uuids::uuid) { co_return unavailable(); }
Pending<map::Label> UnavailableMaps::create_label(AreaId, map::LabelArgs) { co_return unavailable(); }
Pending<void> UnavailableMaps::update_label(AreaId, boost::uuids::uuid, map::LabelUpdates) {
  co_return unavailable();
}
Pending<void> UnavailableMaps::delete_label(AreaId, boost::uuids::uuid) { co_return unavailable(); }
Pending<map::Shape> UnavailableMaps::create_shape(AreaId, map::ShapeArgs) { co_return unavailable(); }
Pending<void> UnavailableMaps::update_shape(AreaId, boost::uuids::uuid, map::ShapeUpdates) {
  co_return unavailable();
}
Pending<void> UnavailableMaps::delete_shape(AreaId, boost::uuids::uuid) { co_return unavailable(); }

}  // namespace korvel::backends
