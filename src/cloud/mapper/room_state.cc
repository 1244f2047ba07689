/*
 * Makes the state of one area's rooms and connections, either whole from a room map or by copying
 * an earlier state and redoing what a few changed rooms touch. A connection is known by its
 * position in the list; the ends list, the by-room index and both spatial indexes refer to that
 * position, so they have to move together. A patch settles the rooms first, then the connections,
 * which look rooms up in the map already patched. When an index lacks an entry the patch expects,
 * it gives up with null and the half-made copy is dropped, the old state staying as it was.
 */
#include "cloud/mapper/room_state.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace korvel::mapper {

namespace {

// Counts from 1. Relaxed order is enough because only the uniqueness of the number matters here;
// no other data is published through the counter.
std::uint64_t next_serial() {
  static std::atomic<std::uint64_t> serial{0};
  return serial.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Both corners are the same point. A box without size is still found by a query, since
// `intersects` counts touching edges as shared.
Envelope point_box(float x, float y) { return Envelope{{x, y}, {x, y}}; }

// A far coordinate that is not a number leaves the near one.
float low(float near, float far) { return std::isnan(far) ? near : std::min(near, far); }
// Only `far` is tested. A near coordinate that is not a number stays one, because std::min and
// std::max return their first argument when the comparison is false.
float high(float near, float far) { return std::isnan(far) ? near : std::max(near, far); }

// Stretches from the near end to the far one where that has a position: ends at (4, 1) and (2, 5)
// give a box from (2, 1) to (4, 5). The other kinds of end leave just the starting point.
Envelope connection_box(const RoomConnection& c) {
  const Point a = c.from_position;
  const Point* b = nullptr;
  if (const auto* s = std::get_if<connection_end::SameLevel>(&c.to)) b = &s->to_position;
  if (const auto* o = std::get_if<connection_end::OtherLevel>(&c.to)) b = &o->to_position;
  if (b == nullptr) return point_box(a.x, a.y);
  return Envelope{{low(a.x, b->x), low(a.y, b->y)}, {high(a.x, b->x), high(a.y, b->y)}};
}

RoomSpatialEntry room_entry(const RoomPtr& r) { return RoomSpatialEntry{point_box(r->x, r->y), r, r->level}; }

// Entries are worked out again whenever one is removed, so the record and index given then must be
// those it was inserted with.
ConnectionSpatialEntry link_entry(const RoomConnection& c, std::size_t index) {
  return ConnectionSpatialEntry{connection_box(c), index, c.from_level};
}

// Out of the area or to an unknown map: drawn as a stub with a text.
bool outward(const RoomConnection& c) {
  return std::holds_alternative<connection_end::OtherArea>(c.to) ||
         std::holds_alternative<connection_end::Unknown>(c.to);
}

// A room counts once however many secrets it holds, so the state's tally can move by one for each
// room added or removed.
bool holds_secret(const RoomCache& r) {
  return r.is_secret || std::ranges::any_of(r.exits, &ExitCache::is_secret) ||
         std::ranges::any_of(r.properties, [](const auto& entry) { return entry.second.is_secret; });
}

bool names(const std::vector<RoomNumber>& sorted, RoomNumber n) { return std::ranges::binary_search(sorted, n); }

// A connection is listed under each room its ends name, once a room.
using EndEntries = std::vector<std::pair<RoomNumber, std::uint32_t>>;
// A connection from room 3 to room 8 at position 5 gives (3, 5) and (8, 5); one that loops back
// into room 3, or has no second room, gives (3, 5) alone. Positions are kept in 32 bits.
void list_ends(EndEntries& out, const ConnectionEnds& e, std::size_t i) {
  const auto at = static_cast<std::uint32_t>(i);
  out.emplace_back(e.from, at);
  if (e.to != ConnectionEnds::kNone && e.to != e.from) out.emplace_back(e.to, at);
}

// The connections that name a changed room, and the unchanged rooms at
// their other ends: every exit into a room gives a connection that names
// both, whether drawn from its own end or folded into the reverse exit's
// link.
std::vector<RoomNumber> senders_into(const RoomState& old, const std::vector<RoomNumber>& changed,
                                     std::vector<std::size_t>& touched) {
  // A connection between two changed rooms is found under both, hence the removal of duplicates.
  // The ascending order matters beyond that: `close_holes` expects the highest position last.
  for (const RoomNumber n : changed) old.connections_by_room.for_each_of(n, [&](std::uint32_t i) { touched.push_back(i); });
  std::ranges::sort(touched);
  touched.erase(std::ranges::unique(touched).begin(), touched.end());
  std::vector<RoomNumber> out;
  for (const std::size_t i : touched) {
    const ConnectionEnds& e = old.connection_ends[i];
    const bool from = names(changed, e.from);
    const bool to = e.to != ConnectionEnds::kNone && names(changed, e.to);
    if (!from) out.push_back(e.from);
    if (!to && e.to != ConnectionEnds::kNone) out.push_back(e.to);
  }
  std::ranges::sort(out);
  out.erase(std::ranges::unique(out).begin(), out.end());
  return out;
}

// What patch_connections edits, together. The ends index changes once,
// at the end: every entry it loses was there before the patch.
struct LinkEdit {
  ChunkedVector<RoomConnection>::Editor links;
  ChunkedVector<ConnectionEnds>::Editor ends;
  RoomState& s;
  EndEntries ends_out;
  EndEntries ends_in;

  // False when the spatial index lacks the connection at `i`.
  bool take_out(std::size_t i) {
    // Has to run while the old record is still in its slot, since the box, level and ends to
    // remove are read from it.
    list_ends(ends_out, ends[i], i);
    const ConnectionSpatialEntry entry = link_entry(links[i], i);
    if (outward(links[i]) && !s.outward_index.remove(entry)) return false;
    return s.connection_index.remove(entry);
  }
  // The slot must be new to the indexes or already emptied by `take_out`; otherwise the old
  // record's entries would stay behind and point at the new one.
  void put_in(std::size_t i, RoomConnection c, const ConnectionEnds& e) {
    links.set(i, std::move(c));
    ends.set(i, e);
    index(i);
    list_ends(ends_in, e, i);
  }
  void push(RoomConnection c, const ConnectionEnds& e) {
    const std::size_t i = links.size();
    links.push_back(std::move(c));
    ends.push_back(e);
    index(i);
    list_ends(ends_in, e, i);
  }
  void index(std::size_t i) {
    const ConnectionSpatialEntry entry = link_entry(links[i], i);
    s.connection_index.insert(entry);
    if (outward(links[i])) s.outward_index.insert(entry);
  }
  bool commit_ends() { return s.connections_by_room.replace_entries(ends_out, ends_in); }
};

// Moves records from the end into the holes left, so the list stays dense
// and the indexes follow. False when an index lacks an entry.
bool close_holes(LinkEdit& ed, const std::vector<std::size_t>& holes, std::size_t lo) {
  // Needs `holes` ascending, with those before `lo` already filled. Take 10 records, holes 3, 7
  // and 9, and `lo` 1: position 9 is itself a hole at the end and is just cut off, then record 8
  // moves into 7, and the list is truncated to 8.
  std::size_t hi = holes.size();
  std::size_t end = ed.links.size();
  while (lo < hi) {
    if (holes[hi - 1] == end - 1) {
      --end;
      --hi;
      continue;
    }
    const std::size_t from = end - 1;
    const std::size_t to = holes[lo++];
    // The position is part of what the indexes hold, so a moved record leaves them under its old
    // position and comes back under the new one.
    if (!ed.take_out(from)) return false;
    RoomConnection moved = std::move(ed.links.at(from));
    const ConnectionEnds moved_ends = ed.ends[from];
    ed.put_in(to, std::move(moved), moved_ends);
    --end;
  }
  ed.links.truncate(end);
  ed.ends.truncate(end);
  return true;
}

// Redoes the connections that name a changed room: those of its own exits
// and those of exits into it. Every other connection joins two unchanged
// rooms, and a reverse exit is only ever looked for in the room an exit
// leads to, so none of them can differ. False when an index lacks an entry.
bool patch_connections(const RoomState& old, const std::vector<RoomNumber>& changed,
                       const std::vector<RoomChange>& changes, RoomState& s) {
  std::vector<std::size_t> holes;
  const std::vector<RoomNumber> senders = senders_into(old, changed, holes);
  std::vector<RoomPtr> sending;
  std::size_t exits = 0;
  // An upper bound: all exits of the sending rooms are counted, though only those into changed
  // rooms are added below.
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
      // Senders are unchanged rooms, so an exit between two changed rooms is added once, by the
      // loop above. The sender's other exits keep the connections they have.
      if (exit.to_area_id == s.area_id && exit.to_room_number && names(changed, *exit.to_room_number)) {
        builder.add(room, exit);
      }
    }
  }

  s.connection_index = old.connection_index;
  s.outward_index = old.outward_index;
  s.connections_by_room = old.connections_by_room;
  LinkEdit ed{ChunkedVector<RoomConnection>::Editor(old.room_connections),
              ChunkedVector<ConnectionEnds>::Editor(old.connection_ends), s, {}, {}};
  // All holes leave the indexes before the first is filled, because filling overwrites the record
  // that `take_out` reads and `close_holes` takes the remaining holes to be out already.
  for (const std::size_t h : holes) {
    if (!ed.take_out(h)) return false;
  }
  std::vector<RoomConnection>& fresh = builder.connections();
  const std::vector<ConnectionEnds>& fresh_ends = builder.ends();
  std::size_t k = 0;
  // Holes are reused first. With 3 holes and 5 new connections, three are filled and two appended;
  // with 3 holes and 1 new connection, two are left for `close_holes`.
  for (; k < fresh.size(); ++k) {
    if (k < holes.size()) {
      ed.put_in(holes[k], std::move(fresh[k]), fresh_ends[k]);
    } else {
      ed.push(std::move(fresh[k]), fresh_ends[k]);
    }
  }
  if (k < holes.size() && !close_holes(ed, holes, k)) return false;
  if (!ed.commit_ends()) return false;
  s.room_connections = std::move(ed.links).commit();
  s.connection_ends = std::move(ed.ends).commit();
  return true;
}

}  // namespace

std::shared_ptr<const RoomState> build_room_state(const AreaId& area, RoomMap rooms, std::vector<RoomPtr> list,
                                                  RoomNumber highest) {
  auto state = std::make_shared<RoomState>();
  state->serial = next_serial();
  // `links` and `ends` refer into the builder, and `rooms` is still needed here, so all three are
  // moved into the state only after the entries have been made from them.
  ConnectionBuilder builder = connect_all(area, rooms);
  std::vector<RoomConnection>& links = builder.connections();
  const std::vector<ConnectionEnds>& ends = builder.ends();
  EndEntries listed;
  listed.reserve(ends.size() * 2);
  for (std::size_t i = 0; i < ends.size(); ++i) list_ends(listed, ends[i], i);
  state->connections_by_room.add_all(listed);

  std::vector<RoomSpatialEntry> room_entries;
  room_entries.reserve(list.size());
  std::vector<std::pair<RoomNumber, std::uint64_t>> tickets;
  tickets.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const RoomPtr& r = list[i];
    room_entries.push_back(room_entry(r));
    state->secret_rooms += holds_secret(*r) ? 1 : 0;
    // A room's ticket is its place in `list`, which is why `next_ticket` starts at the list's
    // size.
    tickets.emplace_back(r->room_number, i);
  }
  state->list_tickets.add_all(tickets);
  std::vector<ConnectionSpatialEntry> link_entries;
  std::vector<ConnectionSpatialEntry> outward_entries;
  link_entries.reserve(links.size());
  for (std::size_t i = 0; i < links.size(); ++i) {
    link_entries.push_back(link_entry(links[i], i));
    if (outward(links[i])) outward_entries.push_back(link_entries.back());
  }
  state->room_index = RoomIndex(std::move(room_entries));
  state->connection_index = ConnectionIndex(std::move(link_entries));
  state->outward_index = ConnectionIndex(std::move(outward_entries));
  state->connection_ends = ChunkedVector<ConnectionEnds>(std::move(builder.ends()));
  state->room_connections = ChunkedVector<RoomConnection>(std::move(links));
  state->rooms = std::move(rooms);
  state->room_list = RoomList(list);
  state->next_ticket = list.size();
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
  // `names` searches by halves and needs this order.
  std::ranges::sort(changed);

  s->rooms = old.rooms;
  s->room_list = old.room_list;
  s->list_tickets = old.list_tickets;
  s->next_ticket = old.next_ticket;
  for (const RoomChange& c : changes) {
    if (c.room) {
      s->rooms.insert_or_assign(c.number, c.room);
    } else {
      s->rooms.erase(c.number);
    }
    std::vector<std::uint64_t> tickets;
    old.list_tickets.for_each_of(c.number, [&](std::uint64_t t) { tickets.push_back(t); });
    // A number may stand under several tickets, and each of those rooms is taken out. A ticket
    // without a room means that the list and its index disagree, so the patch stops.
    for (const std::uint64_t t : tickets) {
      RoomPtr gone = s->room_list.take(t);
      if (!gone) return nullptr;
      s->rooms_removed.push_back(std::move(gone));
    }
    s->list_tickets.erase(c.number);
  }
  // A replaced room goes to the end under a new ticket instead of keeping its place: with
  // `next_ticket` at 5, the room that held ticket 2 comes back under 5, and the next one gets 6.
  for (const RoomChange& c : changes) {
    if (!c.room) continue;
    const std::uint64_t t = s->next_ticket++;
    s->room_list.push_back(t, c.room);
    s->list_tickets.add(c.number, t);
    s->rooms_added.push_back(c.room);
  }

  s->room_index = old.room_index;
  s->secret_rooms = old.secret_rooms;
  // These are the old room objects, so the entry and the secret tally are undone with the
  // coordinates and flags they were made from, even if the new room has moved.
  for (const RoomPtr& r : s->rooms_removed) {
    if (!s->room_index.remove(room_entry(r))) return nullptr;
    s->secret_rooms -= holds_secret(*r) ? 1 : 0;
  }
  for (const RoomPtr& r : s->rooms_added) {
    s->room_index.insert(room_entry(r));
    s->secret_rooms += holds_secret(*r) ? 1 : 0;
  }
  // Needs `s->rooms` patched already, as the new connections are built against it.
  if (!patch_connections(old, changed, changes, *s)) return nullptr;
  return s;
}

}  // namespace korvel::mapper
