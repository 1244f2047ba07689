#pragma once

// One game server's local maps: a JSON file per area in <root>/areas and per
// atlas in <root>/atlases, named "<id>.json", written pretty-printed.
//
// The first call scans both folders once and keeps every area it can read,
// whole, in memory; reads and listings are answered from there. Every write
// (an edit, a creation, an import, a deletion, an atlas change) is one job
// on a strand of the blocking pool, so writes happen one at a time in the
// order they were asked for: each edits a copy of the held area, raises its
// `rev`, replaces that one file durably and only then publishes the copy.
// A failed write changes nothing that a later call can see.
//
// Inside write runs (mapper_backend.h) an edit changes the held area instead
// (in place while no reader holds it) and leaves the file for later: it is
// written when the last run ends, once the area's oldest unwritten edit is
// kWriteDelay old (or twice as long as the last write took, if longer), and
// when the back-end goes. A crash loses at most that delay's edits; a file
// is still replaced whole. A deferred write that fails is logged and tried
// again at the next one; the held area keeps the edits.
//
// An edit of a held area inside a run touches memory only, so it is made on
// the caller's thread, in the writer's turn, instead of as a job: a walk's
// stream of edits then costs no thread hand-off each. Files are still
// written by strand jobs alone; such a job gives the turn up while it writes
// a held area's file, and an edit in the meantime goes to a copy.
//
// A file that cannot be read or parsed is left alone: it is logged and not
// listed, its id answers the parse error, and an import over it keeps the
// old file beside the new one (base's keep_unloadable_file).
//
// Sessions of one server share one back-end per folder (shared_for), so no
// session writes over another's edit from a stale copy. Always held by a
// shared_ptr: jobs in flight keep it alive.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include "cloud/backends/area_edits.h"
#include "cloud/backends/mapper_backend.h"

namespace korvel::backends {

// The shortest a write run keeps an edit from its file.
inline constexpr std::chrono::milliseconds kWriteDelay{250};

class LocalBackend final : public MapperBackend, public std::enable_shared_from_this<LocalBackend> {
 public:
  explicit LocalBackend(std::filesystem::path root);
  // Writes what edits of write runs left unwritten.
  ~LocalBackend() override;
  LocalBackend(const LocalBackend&) = delete;
  LocalBackend& operator=(const LocalBackend&) = delete;
  // The one back-end of `root` in this process, made on first use.
  static std::shared_ptr<LocalBackend> shared_for(const std::filesystem::path& root);

  static std::filesystem::path area_path(const std::filesystem::path& root, const AreaId& id);
  static std::filesystem::path atlas_path(const std::filesystem::path& root, const AtlasId& id);
  [[nodiscard]] const std::filesystem::path& root() const { return root_; }

  Pending<map::Area> create_area(CreateAreaRequest request) override;
  Pending<std::vector<map::Area>> list_areas() override;
  Pending<map::AreaWithDetails> get_area(AreaId id) override;
  Pending<void> import_local_area(map::AreaWithDetails area) override;
  void begin_write_run() override;
  Pending<void> end_write_run() override;

  Pending<void> update_area(AreaId id, AreaUpdates updates) override;
  // A missing area counts as deleted.
  Pending<void> delete_area(AreaId id) override;
  // Sorted by name, byte for byte.
  Pending<std::vector<map::AtlasListItem>> list_atlases() override;
  Pending<map::Atlas> create_atlas(std::string name) override;
  Pending<map::Atlas> rename_atlas(AtlasId id, std::string name) override;
  // Takes its areas out of it first; the areas stay.
  Pending<void> delete_atlas(AtlasId id) override;

  Pending<void> set_area_property(AreaId id, std::string name, std::string value) override;
  Pending<void> delete_area_property(AreaId id, std::string name) override;
  Pending<map::Room> update_room(RoomKey room, map::RoomUpdates updates) override;
  Pending<void> delete_room(RoomKey room) override;
  Pending<void> set_room_property(RoomKey room, std::string name, std::string value) override;
  Pending<void> delete_room_property(RoomKey room, std::string name) override;
  Pending<void> add_room_tag(RoomKey room, std::string tag) override;
  Pending<void> remove_room_tag(RoomKey room, std::string tag) override;
  Pending<map::Exit> create_room_exit(RoomKey room, map::ExitArgs args) override;
  Pending<void> update_exit(AreaId area, boost::uuids::uuid exit, map::ExitUpdates updates) override;
  Pending<void> delete_exit(AreaId area, boost::uuids::uuid exit) override;
  Pending<map::Label> create_label(AreaId area, map::LabelArgs args) override;
  Pending<void> update_label(AreaId area, boost::uuids::uuid label, map::LabelUpdates updates) override;
  Pending<void> delete_label(AreaId area, boost::uuids::uuid label) override;
  Pending<map::Shape> create_shape(AreaId area, map::ShapeArgs args) override;
  Pending<void> update_shape(AreaId area, boost::uuids::uuid shape, map::ShapeUpdates updates) override;
  Pending<void> delete_shape(AreaId area, boost::uuids::uuid shape) override;

 private:
  using Clock = std::chrono::steady_clock;
  using AreaPtr = std::shared_ptr<const map::AreaWithDetails>;
  // An edit that keeps `index` true to the area (area_edits::RoomIndex).
  using Edit = std::function<CloudStatus(map::AreaWithDetails&, area_edits::RoomIndex&)>;
  // Any other edit.
  using PlainEdit = std::function<CloudStatus(map::AreaWithDetails&)>;
  struct Held {
    // Changed only in the writer's turn, and in place only under the lock.
    std::shared_ptr<map::AreaWithDetails> area;
    // Read from "<id>.json". An area found only in a file of another name
    // is listed but not served: its own file is what reads and edits use.
    bool own_file = true;
    // Of `area` alone; in the writer's turn only.
    std::shared_ptr<area_edits::RoomIndex> index = std::make_shared<area_edits::RoomIndex>();
  };

  using Turn = std::unique_lock<std::mutex>;
  // Tracks the edits not yet in an area's file.
  struct Unwritten {
    Clock::time_point since;
    std::uint64_t edits = 0;
  };

  // Runs `job` on the writer strand, in the writer's turn, once the folders
  // have been scanned.
  template <class Job>
  auto on_writer(Job job) -> boost::asio::awaitable<std::invoke_result_t<Job&>>;
  boost::asio::awaitable<void> ensure_loaded();

  // The edit made on the caller's thread inside a run; nothing when it has
  // to be a job (no run, not loaded, or the area not held).
  std::optional<CloudStatus> edit_in_run(const AreaId& id, const Edit& edit);

  // These run in the writer's turn only.
  void load_if_needed();
  void scan();
  // The held area, or the one its own file holds now.
  CloudResult<AreaPtr> current(const AreaId& id) const;
  // Writes the area's file, then holds the area.
  CloudStatus store(std::shared_ptr<map::AreaWithDetails> area);
  CloudStatus mutate_now(const AreaId& id, const Edit& edit);
  // The edit of a write run: the held area changes, the file waits.
  CloudStatus mutate_held(const AreaId& id, const Edit& edit);
  [[nodiscard]] Clock::duration write_delay() const;
  // Counts an edit of a run, and asks for the write it made due.
  void note_unwritten(const AreaId& id);
  void post_write();
  // Writes the held area's file if an edit left it unwritten; on the writer
  // strand, giving `turn` up while it writes.
  CloudStatus write_unwritten(const AreaId& id, Turn& turn);
  CloudStatus write_all_unwritten(Turn& turn);
  CloudStatus store_atlas(map::Atlas atlas);

  // An edit of an existing area: `rev` + 1 and the file rewritten when
  // the edit succeeds (also when it changed nothing); nothing written when
  // it fails.
  Pending<void> mutate_area(AreaId id, PlainEdit edit);
  Pending<void> mutate_rooms(AreaId id, Edit edit);
  template <class T, class Step>
  Pending<T> mutate_area_for(AreaId id, Step step);

  [[nodiscard]] AreaPtr held(const AreaId& id) const;

  std::filesystem::path root_;
  mutable std::shared_mutex areas_mutex_;
  std::unordered_map<AreaId, Held> areas_;
  mutable std::shared_mutex atlases_mutex_;
  std::unordered_map<AtlasId, map::Atlas> atlases_;
  std::atomic<bool> loaded_{false};
  std::atomic<int> write_runs_{0};
  // The writer's turn: held by every strand job and by a run's edit.
  std::mutex turn_;
  // In the turn only: when each area's oldest unwritten edit was made.
  std::unordered_map<AreaId, Unwritten> unwritten_;
  Clock::duration last_write_time_{};
  // A posted write is queued or running.
  bool write_posted_ = false;
  boost::asio::strand<boost::asio::thread_pool::executor_type> writer_;
};

}  // namespace korvel::backends

#include "cloud/backends/file_work.h"

namespace korvel::backends {

template <class Job>
auto LocalBackend::on_writer(Job job) -> boost::asio::awaitable<std::invoke_result_t<Job&>> {
  return file_work(writer_, [self = shared_from_this(), job = std::move(job)]() mutable {
    const Turn turn(self->turn_);
    self->load_if_needed();
    return job();
  });
}

template <class T, class Step>
Pending<T> LocalBackend::mutate_area_for(AreaId id, Step step) {
  // Filled by the edit, inline or on the writer strand while this waits.
  std::optional<T> made;
  auto pending = mutate_rooms(id, [&](map::AreaWithDetails& area, area_edits::RoomIndex& index) -> CloudStatus {
    CloudResult<T> result = step(area, index);
    if (!result) return result.error();
    made = std::move(*result);
    return {};
  });
  CloudStatus done = co_await std::move(pending);
  if (!done) co_return done.error();
  co_return std::move(*made);
}

}  // namespace korvel::backends
