#pragma once

// Making an area's room state: whole from its rooms, or patched from an
// earlier state for a few changed rooms.

#include <memory>
#include <vector>

#include "cloud/mapper/area_cache.h"

namespace korvel::mapper {

std::shared_ptr<const RoomState> build_room_state(const AreaId& area, RoomMap rooms, std::vector<RoomPtr> list,
                                                  RoomNumber highest);

// Equal, but for the trees' shapes, the order of connections and of the
// levels' lists, to building whole from `old` with the changes applied.
// Each number appears once in `changes`.
std::shared_ptr<const RoomState> patch_room_state(const RoomState& old, const std::vector<RoomChange>& changes,
                                                  RoomNumber highest);

}  // namespace korvel::mapper
