#pragma once

// Storage that cannot keep maps: no credential, and every call about areas
// fails so. Stands where the cloud map back-end goes while signed out, and
// for the local files of a session whose folders could not be made.

#include <string>
#include <string_view>

#include "cloud/backends/mapper_backend.h"

namespace korvel::backends {

inline constexpr std::string_view kMapsUnavailable = "Maps are not available yet";
// Why a session's storage stands here, as the user reads it.
inline constexpr std::string_view kCloudMapsOff = "Cloud maps are off: no service address is set";
inline constexpr std::string_view kCloudMapsOffUnreadableSettings =
    "Cloud maps are off: settings.json could not be read, so korvel contacts no cloud service until it is "
    "repaired. New maps are kept on this device only.";
inline constexpr std::string_view kLocalMapsOff = "Local maps are off: this session has no folder to keep them in";

class UnavailableMaps final : public MapperBackend {
 public:
  // Every call fails with `reason`.
  explicit UnavailableMaps(std::string_view reason = kMapsUnavailable) : reason_(reason) {}

  [[nodiscard]] bool has_credential() const override { return false; }

  Pending<map::Area> create_area(CreateAreaRequest request) override;
  Pending<std::vector<map::Area>> list_areas() override;
  Pending<map::AreaWithDetails> get_area(AreaId id) override;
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
  [[nodiscard]] CloudError unavailable() const { return CloudError::StorageUnavailable{reason_}; }
  std::string reason_;
};

}  // namespace korvel::backends
