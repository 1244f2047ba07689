#pragma once

// Who shared each map and folder with the user, from the grants they
// received: the earliest grant of a map or folder names its sharer, and a
// map's own grant beats its folder's.

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "cloud/map/map_ids.h"

namespace korvel::cloud::api {
struct ShareGrantRow;
}

namespace korvel::ui::map_editor_window {

struct Sharer {
  std::optional<std::string> grantor_nickname;
  std::optional<std::string> owner_nickname;
  boost::uuids::uuid grantor_id{};
  friend bool operator==(const Sharer&, const Sharer&) = default;
};

struct SharerIndex {
  std::unordered_map<map::AreaId, Sharer> by_area;
  std::unordered_map<map::AtlasId, Sharer> by_atlas;

  [[nodiscard]] static SharerIndex build(const std::vector<cloud::api::ShareGrantRow>& grants);
  [[nodiscard]] std::optional<Sharer> sharer_for(const map::AreaId& area,
                                                 const std::optional<map::AtlasId>& atlas) const;
};

}  // namespace korvel::ui::map_editor_window
