#include "cloud/mapper/room_state.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>

#include <boost/geometry/algorithms/expand.hpp>
// Insertion and removal need the distance strategies.
#include <boost/geometry.hpp>

namespace korvel::mapper {

namespace {

std::uint64_t next_serial() {
  static std::atomic<std::uint64_t> serial{0};
  return serial.fetch_add(1, std::memory_order_relaxed) + 1;
}

Envelope point_box(float x, float y) { return Envelope(GeoPoint(x, y), GeoPoint(x, y)); }

// A far coordinate that is not a number leaves the near one.
float low(float near, float far) { return std::isnan(far) ? near : std::min(near, far); }
float high(float near, float far) { return std::isnan(far) ? near : std::max(near, far); }

Envelope connection_box(const RoomConnection& c) {
  const Point a = c.from_position;
  const Point* b = nullptr;
  if (const auto* s = std::get_if<connection_end::SameLevel>(&c.to)) b = &s->to_position;
  if (const auto* o = std::get_if<connection_end::OtherLevel>(&c.to)) b = &o->to_position;
  if (b == nullptr) return point_box(a.x, a.y);
  return Envelope(GeoPoint(low(a.x, b->x), low(a.y, b->y)), GeoPoint(high(a.x, b->x), high(a.y, b->y)));
}

RoomSpatialEntry room_entry(const RoomPtr& r) { return RoomSpatialEntry{point_box(r->x, r->y), r, r->level}; }

ConnectionSpatialEntry link_entry(const RoomConnection& c, std::size_t index) {
  return ConnectionSpatialEntry{connection_box(c), index, c.from_level};
}

bool holds_secret(const RoomCache& r) {
  return r.is_secret || std::ranges::any_of(r.exits, &ExitCache::is_secret) ||
         std::ranges::any_of(r.properties, [](const auto& entry) { return entry.second.is_secret; });
}

// The levels' lists, read off the built trees so that they keep the trees'
// order.
std::vector<LevelEntries> level_entries_of(const RoomTree& rooms, const ConnectionTree& connections) {
  std::map<std::int32_t, LevelEntries> by_level;
  for (const RoomSpatialEntry& e : rooms) {
    LevelEntries& on = by_level[e.level];
    if (on.rooms.empty()) {
      on.level = e.level;
      on.room_box = e.envelope;
    } else {
      boost::geometry::expand(on.room_box, e.envelope);
    }
    on.rooms.push_back(&e);
  }
  for (const ConnectionSpatialEntry& e : connections) {
    const auto it = by_level.find(e.level);
    if (it == by_level.end()) continue;  // every near end is a room of a level above
    LevelEntries& on = it->second;
    if (on.connections.empty()) {
      on.connection_box = e.envelope;
    } else {
      boost::geometry::expand(on.connection_box, e.envelope);
    }
    on.connections.push_back(&e);
  }
  std::vector<LevelEntries> out;
  out.reserve(by_level.size());
  for (auto& [level, entries] : by_level) out.push_back(std::move(entries));
  return out;
}

bool names(const std::vector<RoomNumber>& sorted, RoomNumber n) { return std::ranges::binary_search(sorted, n); }

// The unchanged rooms whose exits may name a changed one: every exit into a
// room gives a connection that names both, whether drawn from its own end
// or folded into the reverse exit's link.
std::vector<RoomNumber> senders_into(const RoomState& old, const std::vector<RoomNumber>& changed,
                                     std::vector<std::size_t>& touched) {
  std::vector<RoomNumber> out;
  for (std::size_t i = 0; i < old.connection_ends.size(); ++i) {
    const ConnectionEnds& e = old.connection_ends[i];
    const bool from = names(changed, e.from);
    const bool to = e.to != ConnectionEnds::kNone && names(changed, e.to);
    if (!from && !to) continue;
    touched.push_back(i);
    if (!from) out.push_back(e.from);
    if (!to && e.to != ConnectionEnds::kNone) out.push_back(e.to);
  }
  std::ranges::sort(out);
  out.erase(std::ranges::unique(out).begin(), out.end());
  return out;
}

// Moves records from the end into the holes left, so the list stays dense
// and the tree's indexes follow. False when the tree lacks an entry.
bool close_holes(RoomState& s, const std::vector<std::size_t>& holes, std::size_t lo) {
  std::size_t hi = holes.size();
  std::size_t end = s.room_connections.size();
  while (lo < hi) {
    if (holes[hi - 1] == end - 1) {
      --end;
      --hi;
      continue;
    }
    const std::size_t from = end - 1;
    const std::size_t to = holes[lo++];
    if (s.connection_tree.remove(link_entry(s.room_connections[from], from)) != 1) return false;
    s.room_connections[to] = std::move(s.room_connections[from]);
    s.connection_ends[to] = s.connection_ends[from];
    s.connection_tree.insert(link_entry(s.room_connections[to], to));
    --end;
  }
  s.room_connections.erase(s.room_connections.begin() + static_cast<std::ptrdiff_t>(end), s.room_connections.end());
  s.connection_ends.erase(s.connection_ends.begin() + static_cast<std::ptrdiff_t>(end), s.connection_ends.end());
  return true;
}

// Redoes the connections that name a changed room: those of its own exits
// and those of exits into it. Every other connection joins two unchanged
// rooms, and a reverse exit is only ever looked for in the room an exit
// leads to, so none of them can differ. False when a tree lacks an entry.
bool patch_connections(const RoomState& old, const std::vector<RoomNumber>& changed,
                       const std::vector<RoomChange>& changes, RoomState& s) {
  std::vector<std::size_t> holes;
  const std::vector<RoomNumber> senders = senders_into(old, changed, holes);
  std::vector<RoomPtr> sending;
  std::size_t exits = 0;
  for (const RoomChange& c : changes) exits += c.room ? c.room->exits.size() : 0;
  for (const RoomNumber n : senders) {
    const auto it = s.rooms.find(n);
    if (it == s.rooms.end()) continue;
    sending.push_back(it->second);
    exits += it->second->exits.size();
  }
  ConnectionBuilder builder(s.area_id, s.rooms, exits);
  for (const RoomChange& c : changes) {
    if (!c.room) continue;
    for (const ExitCache& exit : c.room->exits) builder.add(c.room, exit);
  }
  for (const RoomPtr& room : sending) {
    for (const ExitCache& exit : room->exits) {
      if (exit.to_area_id == s.area_id && exit.to_room_number && names(changed, *exit.to_room_number)) {
        builder.add(room, exit);
      }
    }
  }

  s.room_connections = old.room_connections;
  s.connection_ends = old.connection_ends;
  s.connection_tree = old.connection_tree;
  for (const std::size_t h : holes) {
    if (s.connection_tree.remove(link_entry(old.room_connections[h], h)) != 1) return false;
  }
  std::vector<RoomConnection>& fresh = builder.connections();
  const std::vector<ConnectionEnds>& fresh_ends = builder.ends();
  std::size_t k = 0;
  for (; k < fresh.size(); ++k) {
    std::size_t at = s.room_connections.size();
    if (k < holes.size()) {
      at = holes[k];
      s.room_connections[at] = std::move(fresh[k]);
      s.connection_ends[at] = fresh_ends[k];
    } else {
      s.room_connections.push_back(std::move(fresh[k]));
      s.connection_ends.push_back(fresh_ends[k]);
    }
    s.connection_tree.insert(link_entry(s.room_connections[at], at));
  }
  return k >= holes.size() || close_holes(s, holes, k);
}

}  // namespace

std::shared_ptr<const RoomState> build_room_state(const AreaId& area, RoomMap rooms, std::vector<RoomPtr> list,
                                                  RoomNumber highest) {
  auto state = std::make_shared<RoomState>();
  state->serial = next_serial();
  std::size_t exits = 0;
  for (const auto& entry : rooms) exits += entry.second->exits.size();
  ConnectionBuilder builder(area, rooms, exits);
  for (const auto& [number, room] : rooms) {
    for (const ExitCache& exit : room->exits) builder.add(room, exit);
  }
  state->room_connections = std::move(builder.connections());
  state->connection_ends = std::move(builder.ends());
  std::vector<RoomSpatialEntry> room_entries;
  room_entries.reserve(list.size());
  for (const RoomPtr& r : list) {
    room_entries.push_back(room_entry(r));
    state->secret_rooms += holds_secret(*r) ? 1 : 0;
  }
  std::vector<ConnectionSpatialEntry> link_entries;
  link_entries.reserve(state->room_connections.size());
  for (std::size_t i = 0; i < state->room_connections.size(); ++i) {
    link_entries.push_back(link_entry(state->room_connections[i], i));
  }
  // The range constructors bulk-load (packing), which also gives the
  // tightest trees for the views' queries.
  state->room_tree = RoomTree(room_entries);
  state->connection_tree = ConnectionTree(link_entries);
  state->levels = level_entries_of(state->room_tree, state->connection_tree);
  state->rooms = std::move(rooms);
  state->room_list = std::move(list);
  state->max_room_number = highest;
  state->area_id = area;
  return state;
}

std::shared_ptr<const RoomState> patch_room_state(const RoomState& old, const std::vector<RoomChange>& changes,
                                                  RoomNumber highest) {
  auto s = std::make_shared<RoomState>();
  s->serial = next_serial();
  s->patched_from = old.serial;
  s->area_id = old.area_id;
  s->max_room_number = highest;
  std::vector<RoomNumber> changed;
  changed.reserve(changes.size());
  for (const RoomChange& c : changes) changed.push_back(c.number);
  std::ranges::sort(changed);

  s->rooms = old.rooms;
  for (const RoomChange& c : changes) {
    if (c.room) {
      s->rooms.insert_or_assign(c.number, c.room);
    } else {
      s->rooms.erase(c.number);
    }
  }
  s->room_list.reserve(old.room_list.size() + changes.size());
  for (const RoomPtr& r : old.room_list) {
    (names(changed, r->room_number) ? s->rooms_removed : s->room_list).push_back(r);
  }
  for (const RoomChange& c : changes) {
    if (!c.room) continue;
    s->room_list.push_back(c.room);
    s->rooms_added.push_back(c.room);
  }

  s->room_tree = old.room_tree;
  s->secret_rooms = old.secret_rooms;
  for (const RoomPtr& r : s->rooms_removed) {
    if (s->room_tree.remove(room_entry(r)) != 1) return nullptr;
    s->secret_rooms -= holds_secret(*r) ? 1 : 0;
  }
  for (const RoomPtr& r : s->rooms_added) {
    s->room_tree.insert(room_entry(r));
    s->secret_rooms += holds_secret(*r) ? 1 : 0;
  }
  if (!patch_connections(old, changed, changes, *s)) return nullptr;
  s->levels = level_entries_of(s->room_tree, s->connection_tree);
  return s;
}

}  // namespace korvel::mapper
