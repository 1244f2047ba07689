#pragma once

// The cached forms of a room and an exit: the records' fields with what
// drawing and lookup derive from them (combined text, parsed colours, the
// visible-exit set, property maps) computed once. Values are never changed
// after construction; an edit builds a new one.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/map/color/css_color.h"
#include "cloud/map/map_patches.h"
#include "cloud/map/room.h"
#include "cloud/mapper/optional_text.h"

namespace korvel::mapper {

using map::AreaId;
using map::RoomNumber;
using Rgba = map::color::Rgba;

// Drawn wherever a colour text is empty or unreadable.
inline constexpr Rgba kFallbackGrey{128.0F / 255.0F, 128.0F / 255.0F, 128.0F / 255.0F, 1.0F};

Rgba parse_color_or_grey(std::string_view text);

// One bit per direction; the bits do not follow the enumeration's order.
using ExitBitfield = std::uint16_t;
ExitBitfield exit_bit(map::ExitDirection direction);

struct PropertyEntry {
  std::string value;
  bool is_secret = false;
};
using PropertyMap = std::map<std::string, PropertyEntry, std::less<>>;

// A later property of the same name replaces an earlier one.
PropertyMap property_map(std::vector<map::Property> properties);

struct ExitCache {
  // Fields in an order that leaves no padding to speak of: a large map
  // holds hundreds of thousands of these.
  boost::uuids::uuid id{};
  std::optional<AreaId> to_area_id;
  map::ExitDirection from_direction = map::ExitDirection::North;
  std::optional<map::ExitDirection> to_direction;
  map::ExitStyle style = map::ExitStyle::Normal;
  bool is_hidden = false;
  bool is_closed = false;
  bool is_locked = false;
  bool to_unknown = false;
  bool is_secret = false;
  std::optional<RoomNumber> to_room_number;
  float weight = 1.0F;
  Rgba parsed_color = kFallbackGrey;
  // Absent for the record's empty text.
  OptionalText path;
  OptionalText command;
  OptionalText color;
  // Handed on with the stub of a to_unknown exit.
  OptionalText to_area_token;

  static ExitCache from(map::Exit exit);
};

struct RoomCache {
  RoomNumber room_number = 0;
  std::string title;
  std::string description;
  std::string color;
  Rgba parsed_color = kFallbackGrey;
  std::int32_t level = 0;
  float x = 0.0F;
  float y = 0.0F;
  bool is_secret = false;
  std::optional<std::string> external_id;
  std::vector<ExitCache> exits;
  ExitBitfield visible_exits = 0;
  PropertyMap properties;
  map::TagSet tags;

  // Copies, not moves, the room's texts: a load's documents are read on
  // other threads, and a cache holding their strings would keep most of
  // their pages resident (one text a page pins it) after they are freed.
  static RoomCache from(const map::RoomWithDetails& room);
  // The room a patch creates: empty texts, grey, at the origin of level 0.
  static RoomCache empty(RoomNumber number);

  // The exit of the same id goes; the new one is appended.
  RoomCache upsert_exit(ExitCache exit) const;
  RoomCache apply_updates(map::RoomUpdates updates) const;

  // title, CR LF, description: the key by which the atlas finds rooms.
  // Made when asked for rather than kept: a large map would hold every
  // room's text twice.
  std::string title_and_description() const;
  // Whether `text` is that key, without making it.
  bool has_title_and_description(std::string_view text) const;

  std::optional<std::string_view> get_property(std::string_view name) const;
  // Normalises `tag` (tags.h) and compares bytes.
  bool has_tag(std::string_view tag) const;
};

using RoomPtr = std::shared_ptr<const RoomCache>;

ExitBitfield visible_exits_of(const std::vector<ExitCache>& exits);

}  // namespace korvel::mapper
