#pragma once

// The one interface through which a session's mapper, its sync engine, the
// map editor and the script mapper API read and change stored maps. A
// session holds one implementation behind a shared handle and calls it from
// several threads at once, so every implementation guards its own state.
//
// The synchronous operations only read memory and never wait. Each
// asynchronous one is a coroutine to await on the async runtime; it may
// finish on any thread of it and completes once, with its result or a
// CloudError. Arguments are taken by value, so nothing the caller holds has
// to outlive the call. Operations an implementation does not concern itself
// with (atlases, a sync listing, a cache, a credential) have defaults here.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/uuid/uuid.hpp>

#include "cloud/api/cloud_error.h"
#include "cloud/backends/pending.h"
#include "cloud/map/area_document.h"
#include "cloud/map/atlas.h"
#include "cloud/map/creation_args.h"
#include "cloud/map/map_patches.h"
#include "cloud/map/room_key.h"
#include "cloud/map/sync_row.h"

namespace korvel::backends {

using cloud::api::CloudError;
using cloud::api::CloudResult;
using cloud::api::CloudStatus;
using map::AreaId;
using map::AtlasId;
using map::RoomKey;

// Pending (pending.h) names Asio's coroutine with its executor spelt out.
static_assert(std::is_same_v<Pending<int>, boost::asio::awaitable<CloudResult<int>>>);

inline constexpr std::string_view kNoAtlases = "this backend does not support atlases";
inline constexpr std::string_view kNoLocalImport = "this backend does not support local area import";

struct CreateAreaRequest {
  std::string name;
  std::optional<AtlasId> atlas_id;
  // A session-only area; only steers where the area is kept.
  bool ephemeral = false;

  friend bool operator==(const CreateAreaRequest&, const CreateAreaRequest&) = default;
};

struct AreaUpdates {
  std::optional<std::string> name;
  // Absent: keep the atlas; present and empty: out of its atlas.
  std::optional<std::optional<AtlasId>> atlas_id;

  friend bool operator==(const AreaUpdates&, const AreaUpdates&) = default;
};

// Where the last copy of an area that get_area returned came from.
enum class AreaSource : std::uint8_t { Cache = 0, Remote = 1, NotTracked = 2 };

// What the first listing found wrong with a kept area file: one it could
// not read (left as it was, `text` the reader's error), or one whose room
// numbers repeat (`merged` rooms merged into the first of their number).
struct MapFileNote {
  std::filesystem::path path;
  std::string text;
  std::size_t merged = 0;

  [[nodiscard]] bool unreadable() const { return merged == 0; }
  friend bool operator==(const MapFileNote&, const MapFileNote&) = default;
};

using AreaIdSet = std::unordered_set<AreaId>;
using AtlasIdSet = std::unordered_set<AtlasId>;
using SyncRows = std::vector<map::SyncRow>;

class MapperBackend {
 public:
  virtual ~MapperBackend() = default;

  // 1 to 3: areas as wholes.
  virtual Pending<map::Area> create_area(CreateAreaRequest request) = 0;
  virtual Pending<std::vector<map::Area>> list_areas() = 0;
  virtual Pending<map::AreaWithDetails> get_area(AreaId id) = 0;
  virtual AreaSource last_area_source(const AreaId& id) const;
  // Stores the area as it is, own id and rev, over any of the same id.
  virtual Pending<void> import_local_area(map::AreaWithDetails area);

  // 6 to 12: what the sync engine needs. No rows at all (as against an
  // empty list) means the back-end keeps no listing.
  virtual Pending<std::optional<SyncRows>> sync_state();
  virtual Pending<std::optional<boost::uuids::uuid>> viewer_identity();
  // Changes whenever the credential behind the back-end does.
  virtual std::uint64_t auth_generation() const;
  virtual bool has_credential() const;
  // Forgets every cached copy of the area; cannot fail.
  virtual boost::asio::awaitable<void> purge_area(AreaId id);
  virtual boost::asio::awaitable<void> note_sync_rows(SyncRows rows);
  virtual bool supports_sync() const;
  // A run of calls from one writer that sends the next without waiting for
  // a caller (the mapper's operation task). Inside one a back-end that
  // rewrites a whole file for each edit may keep edits in memory and write
  // each area once; end_write_run writes what was kept and answers the
  // first failure. Runs of several writers may overlap. By default neither
  // does anything.
  virtual void begin_write_run();
  virtual Pending<void> end_write_run();
  // Inside a run, an edit the run's writer has not answered yet may wait in
  // memory a moment; this keeps every edit made so far (against a crash of
  // the process), and the writer calls it before it answers any. The end
  // of a run does it too. By default there is nothing to keep. Fails when
  // some of them could not be written: they stay in memory, and are
  // written when the storage takes writes again (unkept_edits).
  virtual CloudStatus settle_run();
  // The last failed write of kept files, until a later write of the same
  // file succeeds; none by default.
  virtual std::optional<std::string> write_problem() const;
  // Edits answered as done that are held in memory only, because writing
  // them failed; they are tried again until written. None by default.
  virtual std::uint64_t unkept_edits() const;
  // What the first listing found wrong with kept area files; none by
  // default.
  virtual std::vector<MapFileNote> map_file_notes() const;
  // About how many bytes the area's stored form takes, where the back-end
  // knows (a load reads the small ones first); none by default.
  virtual std::optional<std::uint64_t> area_size(const AreaId& id) const;

  // 13 to 23: area headers and atlases.
  virtual Pending<void> update_area(AreaId id, AreaUpdates updates) = 0;
  virtual Pending<void> delete_area(AreaId id) = 0;
  virtual Pending<std::vector<map::AtlasListItem>> list_atlases();
  virtual Pending<map::Atlas> create_atlas(std::string name);
  // The default ignores the flag.
  virtual Pending<map::Atlas> create_atlas_in(std::string name, bool local);
  virtual Pending<map::Atlas> rename_atlas(AtlasId id, std::string name);
  virtual Pending<void> delete_atlas(AtlasId id);
  // The default is update_area with the atlas present (and so none = out).
  virtual Pending<void> move_area_to_atlas(AreaId id, std::optional<AtlasId> atlas);
  virtual AtlasIdSet local_atlas_ids() const;
  virtual AreaIdSet local_area_ids() const;
  virtual AreaIdSet ephemeral_area_ids() const;

  // 24 to 40: the parts of an area. Property names compare byte for byte.
  virtual Pending<void> set_area_property(AreaId id, std::string name, std::string value) = 0;
  virtual Pending<void> delete_area_property(AreaId id, std::string name) = 0;
  // Creates the room when the area has none of that number.
  virtual Pending<map::Room> update_room(RoomKey room, map::RoomUpdates updates) = 0;
  virtual Pending<void> delete_room(RoomKey room) = 0;
  virtual Pending<void> set_room_property(RoomKey room, std::string name, std::string value) = 0;
  virtual Pending<void> delete_room_property(RoomKey room, std::string name) = 0;
  // The tag comes trimmed and upper-cased.
  virtual Pending<void> add_room_tag(RoomKey room, std::string tag) = 0;
  virtual Pending<void> remove_room_tag(RoomKey room, std::string tag) = 0;
  virtual Pending<map::Exit> create_room_exit(RoomKey room, map::ExitArgs args) = 0;
  // The exit is found by its area and id alone.
  virtual Pending<void> update_exit(AreaId area, boost::uuids::uuid exit, map::ExitUpdates updates) = 0;
  virtual Pending<void> delete_exit(AreaId area, boost::uuids::uuid exit) = 0;
  virtual Pending<map::Label> create_label(AreaId area, map::LabelArgs args) = 0;
  virtual Pending<void> update_label(AreaId area, boost::uuids::uuid label, map::LabelUpdates updates) = 0;
  virtual Pending<void> delete_label(AreaId area, boost::uuids::uuid label) = 0;
  virtual Pending<map::Shape> create_shape(AreaId area, map::ShapeArgs args) = 0;
  virtual Pending<void> update_shape(AreaId area, boost::uuids::uuid shape, map::ShapeUpdates updates) = 0;
  virtual Pending<void> delete_shape(AreaId area, boost::uuids::uuid shape) = 0;
};

}  // namespace korvel::backends
