#pragma once

// A whole area: its header, properties, rooms with their exits, labels,
// shapes and links. The unit in which an area is stored, fetched, cached and
// handed to scripts.

#include <optional>
#include <string>
#include <vector>

#include "cloud/map/area.h"
#include "cloud/map/label.h"
#include "cloud/map/room.h"
#include "cloud/map/shape.h"

namespace korvel::map {

// A link from an area to another one, as the viewer may see it.
struct LinkedAreaInfo {
  std::optional<AreaId> to_area_id;
  std::optional<std::string> name;
  std::optional<std::string> to_area_token;
  bool visible = false;

  friend bool operator==(const LinkedAreaInfo&, const LinkedAreaInfo&) = default;
};

// A document checks nothing beyond its form: room numbers may repeat and
// exits may lead to rooms that do not exist.
struct AreaWithDetails {
  Area area;
  // Given by the document's source and carried back unchanged.
  std::optional<std::string> content_hash;
  std::vector<Property> properties;
  std::vector<RoomWithDetails> rooms;
  std::vector<Label> labels;
  std::vector<Shape> shapes;
  std::vector<LinkedAreaInfo> linked_areas;

  friend bool operator==(const AreaWithDetails&, const AreaWithDetails&) = default;
};

}  // namespace korvel::map
