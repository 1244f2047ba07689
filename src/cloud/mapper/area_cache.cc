#include "cloud/mapper/area_cache.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <boost/geometry/algorithms/expand.hpp>

#include <boost/geometry/algorithms/intersects.hpp>

namespace korvel::mapper {

namespace {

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

std::shared_ptr<const RoomState> build_state(const AreaId& area, RoomMap rooms, std::vector<RoomPtr> list,
                                             RoomNumber highest) {
  auto state = std::make_shared<RoomState>();
  state->room_connections = build_room_connections(area, rooms);
  std::vector<RoomSpatialEntry> room_entries;
  room_entries.reserve(list.size());
  for (const RoomPtr& r : list) room_entries.push_back(RoomSpatialEntry{point_box(r->x, r->y), r, r->level});
  std::vector<ConnectionSpatialEntry> link_entries;
  link_entries.reserve(state->room_connections.size());
  for (std::size_t i = 0; i < state->room_connections.size(); ++i) {
    const RoomConnection& c = state->room_connections[i];
    link_entries.push_back(ConnectionSpatialEntry{connection_box(c), i, c.from_level});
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

}  // namespace

const RoomGraph& RoomState::graph() const {
  std::call_once(graph_once_, [&] { graph_.emplace(RoomGraph::build(area_id, rooms)); });
  return *graph_;
}

const LevelEntries* RoomState::level_entries(std::int32_t level) const {
  const auto it = std::ranges::lower_bound(levels, level, {}, &LevelEntries::level);
  return it != levels.end() && it->level == level ? &*it : nullptr;
}

Envelope query_box(float x0, float y0, float x1, float y1) {
  return Envelope(GeoPoint(std::min(x0, x1), std::min(y0, y1)), GeoPoint(std::max(x0, x1), std::max(y0, y1)));
}

AreaCache AreaCache::new_with_area(map::AreaWithDetails doc) {
  AreaCache c;
  RoomNumber highest = 0;
  bool first = true;
  std::vector<RoomPtr> list;
  list.reserve(doc.rooms.size());
  for (map::RoomWithDetails& room : doc.rooms) {
    highest = first ? room.room_number : std::max(highest, room.room_number);
    first = false;
    list.push_back(std::make_shared<const RoomCache>(RoomCache::from(std::move(room))));
  }
  RoomMap rooms;
  rooms.reserve(list.size());
  for (const RoomPtr& r : list) rooms.insert_or_assign(r->room_number, r);
  c.properties_ = property_map(std::move(doc.properties));
  c.id_ = doc.area.id;
  c.state_ = build_state(c.id_, std::move(rooms), std::move(list), highest);
  const map::Area& a = doc.area;
  c.meta_ = AreaMeta{a.copied_from_rev, a.owner_nickname, a.atlas_name,  std::move(doc.content_hash), a.copied_at,
                     a.access,          a.user_id,        a.atlas_id,    a.copied_from_area_id};
  c.name_ = std::move(doc.area.name);
  c.rev_ = a.rev;
  c.labels_ = std::move(doc.labels);
  c.shapes_ = std::move(doc.shapes);
  c.has_secrets_ = c.compute_has_secrets();
  return c;
}

RoomPtr AreaCache::get_room(RoomNumber number) const {
  const auto it = state_->rooms.find(number);
  return it == state_->rooms.end() ? nullptr : it->second;
}

std::optional<std::string_view> AreaCache::get_property(std::string_view name) const {
  const auto it = properties_.find(name);
  if (it == properties_.end()) return std::nullopt;
  return std::string_view(it->second.value);
}

bool AreaCache::compute_has_secrets() const {
  const auto secret_property = [](const auto& entry) { return entry.second.is_secret; };
  for (const RoomPtr& r : state_->room_list) {
    if (r->is_secret) return true;
    if (std::ranges::any_of(r->exits, &ExitCache::is_secret)) return true;
    if (std::ranges::any_of(r->properties, secret_property)) return true;
  }
  if (std::ranges::any_of(labels_, &map::Label::is_secret)) return true;
  if (std::ranges::any_of(shapes_, &map::Shape::is_secret)) return true;
  return std::ranges::any_of(properties_, secret_property);
}

cloud::api::CloudResult<AreaCache> AreaCache::upsert_exit(RoomNumber number, ExitCache exit) const {
  const RoomPtr room = get_room(number);
  if (!room) return std::unexpected(cloud::api::CloudError(cloud::api::CloudError::RoomNotFound{id_, number}));
  return upsert_room_cache(number, std::make_shared<const RoomCache>(room->upsert_exit(std::move(exit))));
}

AreaCache AreaCache::upsert_room_cache(RoomNumber number, RoomPtr room) const {
  RoomMap rooms = state_->rooms;
  std::vector<RoomPtr> list;
  list.reserve(state_->room_list.size() + 1);
  for (const RoomPtr& r : state_->room_list) {
    if (r->room_number != number) list.push_back(r);
  }
  list.push_back(room);
  rooms.insert_or_assign(number, std::move(room));
  return rebuild_room_state(std::move(rooms), std::move(list), std::max(state_->max_room_number, number));
}

AreaCache AreaCache::rebuild_room_state(RoomMap rooms, std::vector<RoomPtr> room_list, RoomNumber highest) const {
  AreaCache c = *this;
  c.state_ = build_state(id_, std::move(rooms), std::move(room_list), highest);
  c.rev_ = rev_ + 1;
  c.has_secrets_ = c.compute_has_secrets();
  return c;
}

AreaCache AreaCache::upsert_label(const boost::uuids::uuid& id, map::Label label) const {
  AreaCache c = *this;
  std::erase_if(c.labels_, [&](const map::Label& l) { return l.id == id; });
  c.labels_.push_back(std::move(label));
  c.rev_ = rev_ + 1;
  c.has_secrets_ = c.compute_has_secrets();
  return c;
}

AreaCache AreaCache::upsert_shape(const boost::uuids::uuid& id, map::Shape shape) const {
  AreaCache c = *this;
  std::erase_if(c.shapes_, [&](const map::Shape& s) { return s.id == id; });
  c.shapes_.push_back(std::move(shape));
  c.rev_ = rev_ + 1;
  c.has_secrets_ = c.compute_has_secrets();
  return c;
}

AreaCache AreaCache::renamed(std::string name) const {
  AreaCache c = *this;
  c.name_ = std::move(name);
  c.rev_ = rev_ + 1;
  return c;
}

AreaCache AreaCache::moved_to_atlas(std::optional<map::AtlasId> atlas) const {
  AreaCache c = *this;
  c.meta_.atlas_id = atlas;
  c.rev_ = rev_ + 1;
  return c;
}

AreaCache AreaCache::with_property(std::string name, std::string value) const {
  AreaCache c = *this;
  const auto it = c.properties_.find(name);
  const bool secret = it != c.properties_.end() && it->second.is_secret;
  c.properties_.insert_or_assign(std::move(name), PropertyEntry{std::move(value), secret});
  c.rev_ = rev_ + 1;
  return c;
}

AreaCache AreaCache::without_label(const boost::uuids::uuid& id) const {
  AreaCache c = *this;
  std::erase_if(c.labels_, [&](const map::Label& l) { return l.id == id; });
  c.rev_ = rev_ + 1;
  c.has_secrets_ = c.compute_has_secrets();
  return c;
}

AreaCache AreaCache::without_shape(const boost::uuids::uuid& id) const {
  AreaCache c = *this;
  std::erase_if(c.shapes_, [&](const map::Shape& s) { return s.id == id; });
  c.rev_ = rev_ + 1;
  c.has_secrets_ = c.compute_has_secrets();
  return c;
}

}  // namespace korvel::mapper
