/*
 * Turns room exits into drawable connections, working through them one at a time. An exit whose
 * target room is in the room map becomes a link, with the target searched for exits that answer
 * it; an exit without such a target becomes a stub. The answering exits go into a hash set shared
 * by the whole run, so they are passed over when their own turn comes. Connections and the room
 * numbers they join are appended to two lists in step, so entry i of one describes entry i of the
 * other.
 */
#include "cloud/mapper/room_connection.h"

#include <bit>

#include <boost/uuid/uuid_hash.hpp>

namespace korvel::mapper {

namespace {

using map::ExitDirection;

}  // namespace

// The exits already drawn as the reverse of another: open addressing over
// one array sized for every exit given, since a node set allocated once per
// exit and was much of an edit's cost.
class ConnectionBuilder::SeenExits {
 public:
  // The size is a power of two, as probe's mask requires, and never grows: 3 exits give
  // bit_ceil(8) = 8 slots.
  explicit SeenExits(std::size_t exits) : slots_(std::bit_ceil(exits * 2 + 2)) {}

  void insert(const boost::uuids::uuid& id) {
    Slot& s = slots_[probe(id)];
    s.id = id;
    s.used = true;
  }
  [[nodiscard]] bool contains(const boost::uuids::uuid& id) const { return slots_[probe(id)].used; }

 private:
  struct Slot {
    boost::uuids::uuid id{};
    bool used = false;
  };
  // Gives the slot that holds `id`, or else the free slot where it belongs. The walk wraps, from
  // slot 7 to 0 in a table of 8, and for an absent id it ends only at a free slot, so the table
  // must never fill.
  std::size_t probe(const boost::uuids::uuid& id) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = boost::hash<boost::uuids::uuid>{}(id) & mask;
    while (slots_[i].used && slots_[i].id != id) i = (i + 1) & mask;
    return i;
  }

  std::vector<Slot> slots_;
};

namespace {

using SeenExits = ConnectionBuilder::SeenExits;

struct Reverse {
  bool found = false;
  bool is_secret = false;
  map::ExitStyle style = map::ExitStyle::Normal;
};

// Every matching exit of `to` is marked seen; the last match's marks count.
Reverse find_reverse(const AreaId& area, const RoomCache& from, const ExitCache& exit, const RoomCache& to,
                     SeenExits& seen) {
  Reverse r;
  for (const ExitCache& c : to.exits) {
    // Both exits must declare a to_direction: a north exit arriving south pairs with a south exit
    // arriving north. An empty optional matches nothing here.
    if (c.to_area_id == area && c.to_room_number == from.room_number && c.to_direction &&
        *c.to_direction == exit.from_direction && exit.to_direction && *exit.to_direction == c.from_direction) {
      seen.insert(c.id);
      r = Reverse{true, c.is_secret, c.style};
    }
  }
  return r;
}

// The two flags start false; callers set them on the result.
RoomConnection from_room(const RoomPtr& room, const ExitCache& exit, RoomConnectionEnd to) {
  return RoomConnection{room, room->level, Point{room->x, room->y}, exit.from_direction, exit.style, false, false,
                        std::move(to)};
}

void add_link(const AreaId& area, const RoomPtr& room, const ExitCache& exit, const RoomPtr& target,
              SeenExits& seen,
              std::vector<RoomConnection>& out) {
  const Reverse reverse = find_reverse(area, *room, exit, *target, seen);
  const bool secret = exit.is_secret || reverse.is_secret || room->is_secret || target->is_secret;
  const ExitDirection arrives = exit.to_direction.value_or(ExitDirection::Other);
  const Point to_position{target->x, target->y};
  RoomConnection near;
  if (target->room_number == room->room_number) {
    near = from_room(room, exit, connection_end::SameRoom{});
  } else if (target->level == room->level) {
    near = from_room(room, exit, connection_end::SameLevel{arrives, to_position, target});
  } else {
    near = from_room(room, exit, connection_end::OtherLevel{arrives, target->level, to_position, target});
    // The far half swaps the ends, and takes the reverse exit's style when there is one.
    RoomConnection far{target,
                       target->level,
                       to_position,
                       arrives,
                       reverse.found ? reverse.style : exit.style,
                       reverse.found,
                       secret,
                       connection_end::OtherLevel{exit.from_direction, room->level, Point{room->x, room->y}, room}};
    near.is_two_way = reverse.found;
    near.is_secret = secret;
    out.push_back(std::move(near));
    out.push_back(std::move(far));
    return;
  }
  near.is_two_way = reverse.found;
  near.is_secret = secret;
  out.push_back(std::move(near));
}

RoomConnectionEnd stub_end(const ExitCache& exit) {
  // Tested first, so an unknown target wins even if an area id is set.
  if (exit.to_unknown) return connection_end::Unknown{exit.to_area_token};
  if (exit.to_area_id) return connection_end::OtherArea{*exit.to_area_id};
  return connection_end::NoTarget{};
}

}  // namespace

// Keeps the addresses of `area` and `rooms`, so both must outlive the last add().
ConnectionBuilder::ConnectionBuilder(const AreaId& area, const RoomMap& rooms, std::size_t exits)
    : area_(&area), rooms_(&rooms), seen_(std::make_unique<SeenExits>(exits)) {
  // One record for most exits, two for a link between levels; growing the
  // list and the set step by step was most of an edit's allocations.
  out_.reserve(exits + exits / 4);
  ends_.reserve(exits + exits / 4);
}

// Defaulted here, where SeenExits is complete, as the unique_ptr needs to delete it.
ConnectionBuilder::ConnectionBuilder(ConnectionBuilder&&) noexcept = default;
ConnectionBuilder& ConnectionBuilder::operator=(ConnectionBuilder&&) noexcept = default;
ConnectionBuilder::~ConnectionBuilder() = default;

void ConnectionBuilder::add(const RoomPtr& room, const ExitCache& exit) {
  if (seen_->contains(exit.id)) return;
  const std::size_t before = out_.size();
  const bool here = exit.to_area_id == *area_ && exit.to_room_number;
  if (here) {
    const auto target = rooms_->find(*exit.to_room_number);
    if (target != rooms_->end()) {
      add_link(*area_, room, exit, target->second, *seen_, out_);
      ends_.push_back(ConnectionEnds{room->room_number, *exit.to_room_number});
      // The far half of a link between levels.
      if (out_.size() - before == 2) ends_.push_back(ConnectionEnds{*exit.to_room_number, room->room_number});
      return;
    }
  }
  RoomConnection stub = from_room(room, exit, stub_end(exit));
  stub.is_secret = exit.is_secret || room->is_secret;
  out_.push_back(std::move(stub));
  // A room number of this area that is not in the map is still recorded, so the stub can be found
  // by it.
  ends_.push_back(ConnectionEnds{room->room_number, here ? *exit.to_room_number : ConnectionEnds::kNone});
}

ConnectionBuilder connect_all(const AreaId& area, const RoomMap& rooms) {
  // Counted beforehand because the seen set is sized once.
  std::size_t exits = 0;
  for (const auto& entry : rooms) exits += entry.second->exits.size();
  ConnectionBuilder builder(area, rooms, exits);
  for (const auto& [number, room] : rooms) {
    for (const ExitCache& exit : room->exits) builder.add(room, exit);
  }
  return builder;
}

}  // namespace korvel::mapper
