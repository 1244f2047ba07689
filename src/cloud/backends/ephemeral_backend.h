#pragma once

// Session-only maps: areas that live in memory for one session and are never
// written anywhere. The routing back-end sends here the areas created as
// session-only and every later call about them. Readers get deep copies;
// edits change the stored record in place, all of one edit under the write
// lock, so every read sees all or none of it.

#include <shared_mutex>
#include <unordered_map>

#include "cloud/backends/mapper_backend.h"

namespace korvel::backends {

inline constexpr std::string_view kSessionMapsNoFolders = "session maps can't be filed into folders";

class EphemeralBackend final : public MapperBackend {
 public:
  Pending<map::Area> create_area(CreateAreaRequest request) override;
  Pending<std::vector<map::Area>> list_areas() override;
  Pending<map::AreaWithDetails> get_area(AreaId id) override;
  // Refuses an atlas: session-only areas are in none.
  Pending<void> update_area(AreaId id, AreaUpdates updates) override;
  Pending<void> delete_area(AreaId id) override;

  Pending<void> set_area_property(AreaId id, std::string name, std::string value) override;
  Pending<void> delete_area_property(AreaId id, std::string name) override;
  Pending<map::Room> update_room(RoomKey room, map::RoomUpdates updates) override;
  Pending<void> delete_room(RoomKey room) override;
  Pending<void> set_room_property(RoomKey room, std::string name, std::string value) override;
  Pending<void> delete_room_property(RoomKey room, std::string name) override;
  Pending<void> add_room_tag(RoomKey room, std::string tag) override;
  Pending<void> remove_room_tag(RoomKey room, std::string tag) override;
  Pending<map::Exit> create_room_exit(RoomKey room, map::ExitArgs args) override;
  Pending<void> update_exit(AreaId area, boost::uuids::uuid exit, map::ExitUpdates updates) override;
  Pending<void> delete_exit(AreaId area, boost::uuids::uuid exit) override;
  Pending<map::Label> create_label(AreaId area, map::LabelArgs args) override;
  Pending<void> update_label(AreaId area, boost::uuids::uuid label, map::LabelUpdates updates) override;
  Pending<void> delete_label(AreaId area, boost::uuids::uuid label) override;
  Pending<map::Shape> create_shape(AreaId area, map::ShapeArgs args) override;
  Pending<void> update_shape(AreaId area, boost::uuids::uuid shape, map::ShapeUpdates updates) override;
  Pending<void> delete_shape(AreaId area, boost::uuids::uuid shape) override;

 private:
  // Runs `edit` on the stored area under the write lock; `rev` rises by one
  // when it succeeds, also when it changed nothing.
  template <class T, class Edit>
  CloudResult<T> edit(const AreaId& id, Edit&& edit);

  mutable std::shared_mutex mutex_;
  std::unordered_map<AreaId, map::AreaWithDetails> areas_;
};

}  // namespace korvel::backends
