/*
 * Turns map records into the cached rooms and exits that lookups read, working out parsed colors
 * and the visible-exit bits once at that point. A cached room is changed by copying: upsert_exit
 * and apply_updates leave their object alone and return an altered copy, so a reader of the old
 * room sees no half-made edit. Whatever alters the exits must recompute visible_exits, and
 * whatever alters the color must parse it again, since both are stored beside their source.
 */
#include "cloud/mapper/room_cache.h"

#include <algorithm>
#include <array>

#include "cloud/mapper/tags.h"

namespace korvel::mapper {

namespace {

std::optional<std::string> unless_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return std::optional<std::string>(std::move(text));
}

// A large map holds hundreds of thousands of exits: their size is most of
// what its load costs beyond the texts of its rooms.
static_assert(sizeof(ExitCache) <= 104);

}  // namespace

Rgba parse_color_or_grey(std::string_view text) { return map::color::parse_css_color(text).value_or(kFallbackGrey); }

// The direction's value is the index, unchecked, so it must lie in 0 to 13. The bits don't rise
// with the index: NW, at index 7, gives 0x0200, while SE, at 8, gives 0x0080.
ExitBitfield exit_bit(map::ExitDirection direction) {
  // In enumeration order: N, E, S, W, Up, Down, NE, NW, SE, SW, In, Out,
  // Special, Other.
  static constexpr std::array<ExitBitfield, 14> kBits{0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040,
                                                      0x0200, 0x0080, 0x0100, 0x0400, 0x0800, 0x1000, 0x2000};
  return kBits[static_cast<std::size_t>(direction)];
}

PropertyMap property_map(std::vector<map::Property> properties) {
  PropertyMap out;
  // When a name occurs twice, the later property wins, its secret flag included.
  for (map::Property& p : properties) out.insert_or_assign(std::move(p.name), PropertyEntry{std::move(p.value), p.is_secret});
  return out;
}

ExitBitfield visible_exits_of(const std::vector<ExitCache>& exits) {
  ExitBitfield bits = 0;
  for (const ExitCache& e : exits) {
    // Closed and locked exits still count; two exits in one direction share a bit.
    if (!e.is_hidden) bits |= exit_bit(e.from_direction);
  }
  return bits;
}

ExitCache ExitCache::from(map::Exit exit) {
  ExitCache c;
  // Parsed first, because the text is moved out of the exit further down.
  c.parsed_color = parse_color_or_grey(exit.color);
  c.id = exit.id;
  c.from_direction = exit.from_direction;
  c.to_area_id = exit.to_area_id;
  c.to_room_number = exit.to_room_number;
  c.to_direction = exit.to_direction;
  c.path = unless_empty(std::move(exit.path));
  c.is_hidden = exit.is_hidden;
  c.is_closed = exit.is_closed;
  c.is_locked = exit.is_locked;
  c.weight = exit.weight;
  c.command = unless_empty(std::move(exit.command));
  c.style = exit.style;
  c.color = unless_empty(std::move(exit.color));
  c.to_unknown = exit.to_unknown;
  c.to_area_token = std::move(exit.to_area_token);
  c.is_secret = exit.is_secret;
  return c;
}

RoomCache RoomCache::from(const map::RoomWithDetails& room) {
  RoomCache c;
  c.room_number = room.room_number;
  c.parsed_color = parse_color_or_grey(room.color);
  c.title = room.title;
  c.description = room.description;
  c.color = room.color;
  c.level = room.level;
  c.x = room.x;
  c.y = room.y;
  c.is_secret = room.is_secret;
  c.external_id = room.external_id;
  c.tags = room.tags;
  c.properties = property_map(room.properties);
  c.exits.reserve(room.exits.size());
  for (const map::Exit& e : room.exits) c.exits.push_back(ExitCache::from(e));
  c.visible_exits = visible_exits_of(c.exits);
  return c;
}

RoomCache RoomCache::empty(RoomNumber number) {
  RoomCache c;
  c.room_number = number;
  return c;
}

RoomCache RoomCache::upsert_exit(ExitCache exit) const {
  RoomCache c = *this;
  // A replaced exit goes to the end of the list rather than keeping its place; an unknown id
  // simply adds one.
  std::erase_if(c.exits, [&](const ExitCache& e) { return e.id == exit.id; });
  c.exits.push_back(std::move(exit));
  c.visible_exits = visible_exits_of(c.exits);
  return c;
}

RoomCache RoomCache::apply_updates(map::RoomUpdates updates) const {
  RoomCache c = *this;
  if (updates.title) c.title = std::move(*updates.title);
  if (updates.description) c.description = std::move(*updates.description);
  if (updates.color) {
    c.color = std::move(*updates.color);
    // Reads the room's copy, as the update's text has just been moved from.
    c.parsed_color = parse_color_or_grey(c.color);
  }
  if (updates.level) c.level = *updates.level;
  if (updates.x) c.x = *updates.x;
  if (updates.y) c.y = *updates.y;
  if (updates.is_secret) c.is_secret = *updates.is_secret;
  updates.external_id.apply_to(c.external_id);
  return c;
}

std::string RoomCache::title_and_description() const {
  std::string text;
  text.reserve(title.size() + 2 + description.size());
  text.append(title).append("\r\n").append(description);
  return text;
}

bool RoomCache::has_title_and_description(std::string_view text) const {
  // The size test comes first: it keeps substr within range and the parts from overlapping. Title
  // "Hall" and description "Dark" need exactly 4 + 2 + 4 = 10 characters.
  return text.size() == title.size() + 2 + description.size() && text.starts_with(title) &&
         text.substr(title.size(), 2) == "\r\n" && text.ends_with(description);
}

std::optional<std::string_view> RoomCache::get_property(std::string_view name) const {
  const auto it = properties.find(name);
  if (it == properties.end()) return std::nullopt;
  // The view points into this room's property, so it must not outlive it.
  return std::string_view(it->second.value);
}

bool RoomCache::has_tag(std::string_view tag) const { return tags.contains(normalize_tag(tag)); }

}  // namespace korvel::mapper
