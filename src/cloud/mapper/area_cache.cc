/*
 * Builds one area's snapshot from a document and derives edited snapshots from it: an edit copies
 * the AreaCache, replaces what changed in the copy and returns it with rev one higher. The copy
 * holds the same pointer to the room state, so header, label, shape and property edits leave rooms
 * and indexes shared. Exit and room edits end in with_room_changes, which patches the current
 * state when few rooms changed and otherwise goes through rebuild_room_state. The secret mark is
 * drawn from room state, labels, shapes and properties together, so it is computed once those are
 * in place.
 */
#include "cloud/mapper/area_cache.h"

#include <algorithm>
#include <unordered_map>

#include "cloud/mapper/room_state.h"

namespace korvel::mapper {

const RoomGraph& RoomState::graph() const {
  // Made on first use although the state is const: callers that arrive during the build wait for
  // it, and a build that throws leaves the flag unset, so the next call tries again.
  std::call_once(graph_once_, [&] { graph_.emplace(RoomGraph::build(area_id, rooms)); });
  return *graph_;
}

// Corners (5, 1) and (2, 7) give low (2, 1) and high (5, 7).
Envelope query_box(float x0, float y0, float x1, float y1) {
  return Envelope{{std::min(x0, x1), std::min(y0, y1)}, {std::max(x0, x1), std::max(y0, y1)}};
}

AreaCache AreaCache::new_with_area(map::AreaWithDetails doc) {
  AreaCache c;
  RoomNumber highest = 0;
  bool first = true;
  std::vector<RoomPtr> list;
  list.reserve(doc.rooms.size());
  for (const map::RoomWithDetails& room : doc.rooms) {
    // The first room sets the maximum, so the starting 0 does not compete with it: rooms 4, 9 and
    // 7 give 9, and a document without rooms leaves 0.
    highest = first ? room.room_number : std::max(highest, room.room_number);
    first = false;
    list.push_back(std::make_shared<const RoomCache>(RoomCache::from(room)));
  }
  RoomMap rooms;
  rooms.reserve(list.size());
  for (const RoomPtr& r : list) rooms.insert_or_assign(r->room_number, r);
  c.properties_ = property_map(std::move(doc.properties));
  c.id_ = doc.area.id;
  c.state_ = build_room_state(c.id_, std::move(rooms), std::move(list), highest);
  const map::Area& a = doc.area;
  // Filled by position, in AreaMeta's declared order: three neighbouring fields are optional
  // strings, so a swap among them would still compile.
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
  // The view points into this snapshot's property map, so it must not outlive the snapshot.
  return std::string_view(it->second.value);
}

bool AreaCache::compute_has_secrets() const {
  const auto secret_property = [](const auto& entry) { return entry.second.is_secret; };
  if (state_->secret_rooms > 0) return true;
  if (std::ranges::any_of(labels_, &map::Label::is_secret)) return true;
  if (std::ranges::any_of(shapes_, &map::Shape::is_secret)) return true;
  return std::ranges::any_of(properties_, secret_property);
}

cloud::api::CloudResult<AreaCache> AreaCache::upsert_exit(RoomNumber number, ExitCache exit) const {
  const RoomPtr room = get_room(number);
  if (!room) return std::unexpected(cloud::api::CloudError(cloud::api::CloudError::RoomNotFound{id_, number}));
  return upsert_room_cache(number, std::make_shared<const RoomCache>(room->upsert_exit(std::move(exit))));
}

// The highest number never falls here: with 40 held, putting in room 12 keeps 40 and room 41 makes
// it 41. A null room passes through as a removal.
AreaCache AreaCache::upsert_room_cache(RoomNumber number, RoomPtr room) const {
  return with_room_changes({RoomChange{number, std::move(room)}}, std::max(state_->max_room_number, number));
}

AreaCache AreaCache::with_room_changes(const std::vector<RoomChange>& changes, RoomNumber highest) const {
  // A later change of one number replaces an earlier one but keeps its place.
  std::vector<RoomChange> once;
  once.reserve(changes.size());
  std::unordered_map<RoomNumber, std::size_t> at;
  at.reserve(changes.size());
  for (const RoomChange& c : changes) {
    // Changes 7=A, 9=B, 7=C leave 7=C, 9=B.
    const auto [it, fresh] = at.try_emplace(c.number, once.size());
    if (fresh) {
      once.push_back(c);
    } else {
      once[it->second].room = c.room;
    }
  }
  // A patch costs what the changed rooms touch, a whole build what the area
  // holds: a few dozen rooms are patched in any area, more only while they
  // stay a small share of it. A walk mapped faster than the map's thread
  // publishes hands it batches of a hundred rooms or so, and rebuilding a
  // large area for each of them was most of that thread's time.
  constexpr std::size_t kAlwaysPatched = 32;
  constexpr std::size_t kPatchedShare = 16;
  // An area of 400 rooms patches up to 32 changes, as 400 / 16 is only 25; one of 8,000 patches up
  // to 500. Repeats of a number count once.
  if (once.size() <= std::max(kAlwaysPatched, state_->rooms.size() / kPatchedShare)) {
    // A null state means no patch was made, and the rebuild below does the work instead.
    if (auto state = patch_room_state(*state_, once, highest)) {
      AreaCache c = *this;
      c.state_ = std::move(state);
      c.rev_ = rev_ + 1;
      c.has_secrets_ = c.compute_has_secrets();
      return c;
    }
  }
  RoomMap rooms = state_->rooms;
  std::vector<RoomPtr> list;
  list.reserve(state_->room_list.size() + once.size());
  for (const RoomPtr& r : state_->room_list) {
    // A changed number's entries all leave the list, repeats too. A put-in room returns at the
    // end; a removed one is simply not added again.
    if (!at.contains(r->room_number)) list.push_back(r);
  }
  for (const RoomChange& c : once) {
    if (c.room) {
      rooms.insert_or_assign(c.number, c.room);
      list.push_back(c.room);
    } else {
      rooms.erase(c.number);
    }
  }
  return rebuild_room_state(std::move(rooms), std::move(list), highest);
}

AreaCache AreaCache::rebuild_room_state(RoomMap rooms, std::vector<RoomPtr> room_list, RoomNumber highest) const {
  AreaCache c = *this;
  c.state_ = build_room_state(id_, std::move(rooms), std::move(room_list), highest);
  c.rev_ = rev_ + 1;
  c.has_secrets_ = c.compute_has_secrets();
  return c;
}

AreaCache AreaCache::upsert_label(const boost::uuids::uuid& id, map::Label label) const {
  AreaCache c = *this;
  // Replacing moves the label to the end of the list, and an unknown id erases nothing, so adding
  // and replacing take the same path.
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
  // An AtlasCache judges exclusion by this atlas id, so the area's standing there may change
  // although its rooms are the same.
  c.meta_.atlas_id = atlas;
  c.rev_ = rev_ + 1;
  return c;
}

AreaCache AreaCache::with_property(std::string name, std::string value) const {
  AreaCache c = *this;
  const auto it = c.properties_.find(name);
  // Read before the insert, which moves the name away and overwrites the entry. As the mark is
  // carried over or false, this edit cannot change has_secrets_.
  const bool secret = it != c.properties_.end() && it->second.is_secret;
  c.properties_.insert_or_assign(std::move(name), PropertyEntry{std::move(value), secret});
  c.rev_ = rev_ + 1;
  return c;
}

AreaCache AreaCache::with_element_marks(const std::vector<boost::uuids::uuid>& labels,
                                        const std::vector<boost::uuids::uuid>& shapes,
                                        const std::vector<std::string>& properties, bool mark) const {
  AreaCache c = *this;
  for (map::Label& l : c.labels_) {
    if (std::ranges::find(labels, l.id) != labels.end()) l.is_secret = mark;
  }
  for (map::Shape& s : c.shapes_) {
    if (std::ranges::find(shapes, s.id) != shapes.end()) s.is_secret = mark;
  }
  for (const std::string& name : properties) {
    if (const auto it = c.properties_.find(name); it != c.properties_.end()) it->second.is_secret = mark;
  }
  c.rev_ = rev_ + 1;
  c.has_secrets_ = c.compute_has_secrets();
  return c;
}

AreaCache AreaCache::without_property(std::string_view name) const {
  AreaCache c = *this;
  if (const auto it = c.properties_.find(name); it != c.properties_.end()) c.properties_.erase(it);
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
