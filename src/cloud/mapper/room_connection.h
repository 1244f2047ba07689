#pragma once

// The drawable links of an area's exits. A pair of exits that lead into
// each other's rooms, each declaring the other's direction, is one line;
// every other exit is drawn on its own. A link between two levels is
// recorded once at each end so that each level's view draws its half.

#include <limits>
#include <memory>
#include <unordered_map>
#include <variant>
#include <vector>

#include "cloud/mapper/number_table.h"
#include "cloud/mapper/room_cache.h"

namespace korvel::mapper {

struct Point {
  float x = 0.0F;
  float y = 0.0F;
};

namespace connection_end {
struct NoTarget {};
struct SameRoom {};
// Names an area but no existing room of this one.
struct OtherArea {
  AreaId to_area_id;
};
struct Unknown {
  std::optional<std::string> to_area_token;
};
struct OtherLevel {
  map::ExitDirection to_direction = map::ExitDirection::Other;
  std::int32_t to_level = 0;
  Point to_position;
  RoomPtr to_room;
};
struct SameLevel {
  map::ExitDirection to_direction = map::ExitDirection::Other;
  Point to_position;
  RoomPtr to_room;
};
}  // namespace connection_end

using RoomConnectionEnd = std::variant<connection_end::NoTarget, connection_end::SameRoom, connection_end::OtherArea,
                                       connection_end::Unknown, connection_end::OtherLevel, connection_end::SameLevel>;

struct RoomConnection {
  RoomPtr from_room;
  std::int32_t from_level = 0;
  Point from_position;
  map::ExitDirection from_direction = map::ExitDirection::North;
  map::ExitStyle style = map::ExitStyle::Normal;
  bool is_two_way = false;
  // The exit, its reverse or either room is secret.
  bool is_secret = false;
  RoomConnectionEnd to;
};

using RoomMap = NumberTable<RoomPtr>;


// The rooms a connection joins, by number: the near room, and the room its
// exit names in this area whether or not the area holds it (none for an
// exit into another area or nowhere). An edit of a room redoes exactly the
// connections whose ends name it.
struct ConnectionEnds {
  static constexpr RoomNumber kNone = std::numeric_limits<RoomNumber>::min();
  RoomNumber from = 0;
  RoomNumber to = kNone;
};

// Makes connections exit by exit, in the order given, each exit once: an
// exit drawn as the reverse of an earlier one is skipped.
class ConnectionBuilder {
 public:
  // `exits`: at least the number of exits that add() will be given.
  ConnectionBuilder(const AreaId& area, const RoomMap& rooms, std::size_t exits);
  ConnectionBuilder(ConnectionBuilder&&) noexcept;
  ConnectionBuilder& operator=(ConnectionBuilder&&) noexcept;
  ~ConnectionBuilder();

  void add(const RoomPtr& room, const ExitCache& exit);
  [[nodiscard]] std::vector<RoomConnection>& connections() { return out_; }
  [[nodiscard]] std::vector<ConnectionEnds>& ends() { return ends_; }

  class SeenExits;

 private:
  const AreaId* area_;
  const RoomMap* rooms_;
  std::unique_ptr<SeenExits> seen_;
  std::vector<RoomConnection> out_;
  std::vector<ConnectionEnds> ends_;
};

// Every connection of `rooms`, with their ends. Which exit of a pair gives
// the connection follows the map's iteration order; the link drawn is the
// same either way.
ConnectionBuilder connect_all(const AreaId& area, const RoomMap& rooms);

}  // namespace korvel::mapper
