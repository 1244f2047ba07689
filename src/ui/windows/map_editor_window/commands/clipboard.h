#pragma once

// The rooms, labels and shapes copied in one map editor window and pasted in
// any: one value for the whole program, replaced as a whole and read as an
// immutable snapshot, so a paste keeps what it read even when another window
// copies meanwhile.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cloud/map/creation_args.h"
#include "cloud/map/exit.h"
#include "cloud/map/map_ids.h"

namespace korvel::ui::map_editor_window::commands {

struct ExitClip {
  map::ExitDirection from_direction = map::ExitDirection::North;
  std::optional<map::AreaId> to_area_id{};
  std::optional<map::RoomNumber> to_room_number{};
  std::optional<map::ExitDirection> to_direction{};
  std::optional<std::string> path{};
  std::optional<std::string> command{};
  std::optional<std::string> color{};
  bool is_hidden = false;
  bool is_closed = false;
  bool is_locked = false;
  float weight = 1.0F;
  map::ExitStyle style = map::ExitStyle::Normal;
  bool to_unknown = false;
  bool is_secret = false;
  friend bool operator==(const ExitClip&, const ExitClip&) = default;
};

struct RoomClip {
  map::RoomNumber room_number = 0;
  std::string title{};
  std::string description{};
  std::string color{};
  std::int32_t level = 0;
  float x = 0.0F;
  float y = 0.0F;
  bool is_secret = false;
  std::optional<std::string> external_id{};
  // By name, then value; without their secret marks.
  std::vector<std::pair<std::string, std::string>> properties{};
  std::vector<ExitClip> exits{};
  friend bool operator==(const RoomClip&, const RoomClip&) = default;
};

struct EntityClipboard {
  std::vector<RoomClip> rooms;  // by ascending number
  std::vector<map::LabelArgs> labels{};
  std::vector<map::ShapeArgs> shapes{};
  std::optional<map::AreaId> source_area{};

  [[nodiscard]] bool empty() const { return rooms.empty() && labels.empty() && shapes.empty(); }
  friend bool operator==(const EntityClipboard&, const EntityClipboard&) = default;
};

using ClipboardSnapshot = std::shared_ptr<const EntityClipboard>;

class SharedClipboard {
 public:
  [[nodiscard]] ClipboardSnapshot load() const { return value_.load(); }
  void store(EntityClipboard clipboard) { value_.store(std::make_shared<const EntityClipboard>(std::move(clipboard))); }

 private:
  std::atomic<ClipboardSnapshot> value_{std::make_shared<const EntityClipboard>()};
};

}  // namespace korvel::ui::map_editor_window::commands
