#pragma once

// One area as the mapper holds it for drawing, lookup, path finding and
// editing. Built once from a whole-area document and never changed: an edit
// gives a new AreaCache that shares every room it did not touch, and a label
// or shape edit shares the whole room state (rooms, connections, indexes).

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cloud/api/cloud_error.h"
#include "cloud/map/area_document.h"
#include "cloud/mapper/cache_fwd.h"
#include "cloud/mapper/chunked_vector.h"
#include "cloud/mapper/room_connection.h"
#include "cloud/mapper/room_graph.h"
#include "cloud/mapper/room_list.h"
#include "cloud/mapper/spatial_chunks.h"

namespace korvel::mapper {

// A room is indexed as a point.
struct RoomSpatialEntry {
  Envelope envelope;
  RoomPtr room;
  std::int32_t level = 0;
};

// Spans both ends of a link, the near end alone for a stub.
struct ConnectionSpatialEntry {
  Envelope envelope;
  std::size_t index = 0;
  // The near end's.
  std::int32_t level = 0;
};

// Both sort by their box's low corner; a room's tie is its number, a
// connection's its index.
struct SpatialOrder {
  static SpatialKey key(const RoomSpatialEntry& e) {
    return SpatialKey::of(e.level, e.envelope.low.x, e.envelope.low.y,
                          static_cast<std::uint32_t>(e.room->room_number));
  }
  static SpatialKey key(const ConnectionSpatialEntry& e) {
    return SpatialKey::of(e.level, e.envelope.low.x, e.envelope.low.y, e.index);
  }
  static bool same(const RoomSpatialEntry& a, const RoomSpatialEntry& b) { return a.room == b.room; }
  static bool same(const ConnectionSpatialEntry& a, const ConnectionSpatialEntry& b) { return a.index == b.index; }
};

using RoomIndex = SpatialChunks<RoomSpatialEntry, SpatialOrder>;
using ConnectionIndex = SpatialChunks<ConnectionSpatialEntry, SpatialOrder>;

struct AreaMeta {
  std::optional<std::int64_t> copied_from_rev;
  std::optional<std::string> owner_nickname;
  std::optional<std::string> atlas_name;
  std::optional<std::string> content_hash;
  std::optional<map::UtcTime> copied_at;
  std::optional<map::AreaAccess> access;
  std::optional<boost::uuids::uuid> user_id;
  std::optional<map::AtlasId> atlas_id;
  std::optional<AreaId> copied_from_area_id;
};

// What every room or exit edit rebuilds, together. Every part is
// persistent, so a state patched from another shares all that the patch
// left alone and costs what it touched.
struct RoomState {
  RoomMap rooms;
  // Document order; an upserted room is at the end. A document that repeats
  // a number keeps both here while the map holds the later one.
  RoomList room_list;
  // The tickets of each number's room_list entries, and the next to give.
  NumberTable<std::uint64_t> list_tickets;
  std::uint64_t next_ticket = 0;
  ChunkedVector<RoomConnection> room_connections;
  // One per connection, at its index.
  ChunkedVector<ConnectionEnds> connection_ends;
  // The indexes of the connections whose ends name each number, so an edit
  // finds those it must redo without a scan.
  NumberTable<std::uint32_t> connections_by_room;
  RoomIndex room_index;
  ConnectionIndex connection_index;
  // The same entries for the connections out of the area or to an unknown
  // map alone: a view looks their texts up from far around its region,
  // and most areas have few or none.
  ConnectionIndex outward_index;
  RoomNumber max_room_number = 0;
  AreaId area_id;
  // Entries of room_list marked secret themselves or through an exit or a
  // property, so an edit learns the area's secret mark without a scan.
  std::size_t secret_rooms = 0;
  // A state patched from another names it and the room_list entries that
  // left and came, so the atlas indexes move only those.
  std::uint64_t serial = 0;
  std::uint64_t patched_from = 0;
  std::vector<RoomPtr> rooms_removed;
  std::vector<RoomPtr> rooms_added;

  // The searches' form of the rooms, made by the first search that enters
  // the area: an edit then costs no search structure, and a snapshot shares
  // the graph of every area the edit left alone.
  const RoomGraph& graph() const;

 private:
  mutable std::once_flag graph_once_;
  mutable std::optional<RoomGraph> graph_;
};

// A room put in, or taken out when `room` is null.
struct RoomChange {
  RoomNumber number = 0;
  RoomPtr room;
};

// The box between two corners given in any order.
Envelope query_box(float x0, float y0, float x1, float y1);

class AreaCache {
 public:
  static AreaCache new_with_area(map::AreaWithDetails doc);

  const AreaId& id() const { return id_; }
  const std::string& name() const { return name_; }
  std::int64_t rev() const { return rev_; }
  const AreaMeta& meta() const { return meta_; }
  const RoomMap& rooms() const { return state_->rooms; }
  const RoomList& room_list() const { return state_->room_list; }
  const ChunkedVector<RoomConnection>& room_connections() const { return state_->room_connections; }
  const std::shared_ptr<const RoomState>& room_state() const { return state_; }
  const std::vector<map::Label>& labels() const { return labels_; }
  const std::vector<map::Shape>& shapes() const { return shapes_; }
  const PropertyMap& properties() const { return properties_; }
  RoomNumber max_room_number() const { return state_->max_room_number; }
  bool has_secrets() const { return has_secrets_; }

  RoomPtr get_room(RoomNumber number) const;
  std::optional<std::string_view> get_property(std::string_view name) const;
  bool compute_has_secrets() const;

  [[nodiscard]] cloud::api::CloudResult<AreaCache> upsert_exit(RoomNumber number, ExitCache exit) const;
  AreaCache upsert_room_cache(RoomNumber number, RoomPtr room) const;
  // Recomputes has_secrets too: an edit may have made the first secret or
  // removed the last one.
  AreaCache rebuild_room_state(RoomMap rooms, std::vector<RoomPtr> room_list, RoomNumber highest) const;
  // The same result for a few rooms changed: put-in rooms go to the end of
  // room_list in the order given, and only what touches them is redone.
  AreaCache with_room_changes(const std::vector<RoomChange>& changes, RoomNumber highest) const;
  AreaCache upsert_label(const boost::uuids::uuid& id, map::Label label) const;
  AreaCache upsert_shape(const boost::uuids::uuid& id, map::Shape shape) const;
  // Header and element edits; each raises rev by one and shares the rooms.
  AreaCache renamed(std::string name) const;
  AreaCache moved_to_atlas(std::optional<map::AtlasId> atlas) const;
  // A property that exists keeps its secret mark; a new one is not secret.
  AreaCache with_property(std::string name, std::string value) const;
  AreaCache without_property(std::string_view name) const;
  AreaCache without_label(const boost::uuids::uuid& id) const;
  AreaCache without_shape(const boost::uuids::uuid& id) const;
  // The named labels', shapes' and area properties' secret marks set to
  // `mark`, in place; rev raised by one.
  AreaCache with_element_marks(const std::vector<boost::uuids::uuid>& labels,
                               const std::vector<boost::uuids::uuid>& shapes,
                               const std::vector<std::string>& properties, bool mark) const;

  // Corners in any order; edges and corners included; every level. The
  // visitor is a template parameter: a view calls these per frame over
  // thousands of rooms, where a call through std::function would cost more
  // than the index.
  template <class Visit>
  void with_rooms_in(float x0, float y0, float x1, float y1, Visit&& visit) const {
    state_->room_index.query(query_box(x0, y0, x1, y1), [&](const RoomSpatialEntry& e) { visit(e.room); });
  }
  template <class Visit>
  void with_room_connections_in(float x0, float y0, float x1, float y1, Visit&& visit) const {
    const auto& links = state_->room_connections;
    state_->connection_index.query(query_box(x0, y0, x1, y1), [&](const ConnectionSpatialEntry& e) {
      if (e.index < links.size()) visit(links[e.index]);
    });
  }
  // The same, for one level: its rooms, and the connections whose near end
  // lies on it (from_level), as each level's view draws them.
  template <class Visit>
  void with_rooms_in(std::int32_t level, float x0, float y0, float x1, float y1, Visit&& visit) const {
    state_->room_index.query(level, query_box(x0, y0, x1, y1), [&](const RoomSpatialEntry& e) { visit(e.room); });
  }
  template <class Visit>
  void with_room_connections_in(std::int32_t level, float x0, float y0, float x1, float y1, Visit&& visit) const {
    const auto& links = state_->room_connections;
    state_->connection_index.query(level, query_box(x0, y0, x1, y1), [&](const ConnectionSpatialEntry& e) {
      if (e.index < links.size()) visit(links[e.index]);
    });
  }
  // Of those, the connections to another area or an unknown map
  // (connection_end::OtherArea, connection_end::Unknown).
  template <class Visit>
  void with_outward_connections_in(std::int32_t level, float x0, float y0, float x1, float y1, Visit&& visit) const {
    const auto& links = state_->room_connections;
    state_->outward_index.query(level, query_box(x0, y0, x1, y1), [&](const ConnectionSpatialEntry& e) {
      if (e.index < links.size()) visit(links[e.index]);
    });
  }

 private:
  AreaMeta meta_;
  AreaId id_;
  std::string name_;
  std::int64_t rev_ = 0;
  std::shared_ptr<const RoomState> state_;
  std::vector<map::Label> labels_;
  std::vector<map::Shape> shapes_;
  PropertyMap properties_;
  bool has_secrets_ = false;
};

}  // namespace korvel::mapper
