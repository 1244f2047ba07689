#pragma once

// One game server's local maps: a JSON file per area in <root>/areas and per
// atlas in <root>/atlases, named "<id>.json", written pretty-printed, the
// user's alone (0600 files in 0700 folders).
//
// The first call scans both folders once and keeps every area it can read,
// whole, in memory, with the edits its journal (area_journal.h) holds;
// reads and listings are answered from there. An area that no edit changed
// is handed to its first reader (the session's mapper, which keeps its own
// form of it) rather than copied, and only its header stays: a session then
// holds its maps once, not twice. A later read, or an edit of more than the
// one room it names, reads it again. An edit of one room (its fields, tags,
// properties, a new exit) reads that room alone from the file and journal
// the first time, then keeps it beside the header: the edit costs what it
// changes, not a parse of the area (up to kRoomsAloneMost rooms; the fold
// reads the area once it is due). An edit changes the held area
// (in place while no reader holds it) and appends what it changed to the
// area's journal before it is answered, so a killed process loses no edit
// that was answered; the journal reaches the disk within kJournalSyncDelay.
// An edit whose record cannot be written is undone and fails: a failed write
// changes nothing that a later call can see, and loses none of the edits
// answered before it.
//
// Writes are made in the writer's turn, one at a time in the order they were
// asked for. Whole files are written by jobs on a strand of the blocking pool:
// a creation, an import, and the fold of a journal into its area's file once
// the journal has grown to half the file (kFoldMinBytes at least), and when
// the back-end goes. A fold gives the turn up while it writes; an edit in the
// meantime goes to a copy and to the next journal. A fold that fails is
// logged and tried again at the next one; the journal keeps the edits.
//
// Inside write runs (mapper_backend.h) an edit of a held area is made on the
// caller's thread, in the writer's turn, instead of as a job: a walk's stream
// of edits then costs no thread hand-off each. There its record may wait in
// memory until the run's writer is about to answer (settle_run), so a burst
// of edits costs one write; an edit that is answered at once (a label's, a
// shape's) writes what waits with its own record.
//
// A failed write is never silent: it is logged, and write_problem() names the
// last one until a later write of the same file succeeds. Edits answered
// before their records could be written stay held and are tried again every
// kRetryUnkeptEvery until written (unkept_edits() counts them); those still
// unwritten when the back-end goes are named in the log with their count.
//
// The first scan takes the folder's lock: alone, it removes what a killed
// writer left of a whole file's write (its temporary); beside another
// process of the folder, only such files too old to be that one's.
//
// A file that cannot be read or parsed is left alone: it is logged, not
// listed and named by map_file_notes(), its id answers the parse error, and
// an import over it keeps the old file beside the new one (base's
// keep_unloadable_file). An area whose room numbers repeat is held with each
// number's rooms merged into the first (area_edits::merge_repeated_rooms).
//
// Sessions of one server share one back-end per folder (shared_for), so no
// session writes over another's edit from a stale copy. One made for a
// folder whose last back-end is still going (folding its journals as it
// ends) waits for that one to finish before its first scan, so it reads
// what the other wrote, never a file and a journal from either side of a
// fold. Always held by a shared_ptr: jobs in flight keep it alive.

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
#include <unordered_set>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include "cloud/backends/area_edits.h"
#include "cloud/backends/mapper_backend.h"

namespace korvel::backends {

class AreaJournal;
struct RoomPlaces;

// How long an appended journal record may wait for its sync to the disk.
inline constexpr std::chrono::milliseconds kJournalSyncDelay{100};
// The smallest journal that is folded into its area's file.
inline constexpr std::uint64_t kFoldMinBytes = 1u << 20;
// A file larger than this is listed from its head (area_head.h) and read
// whole only when its area is: a very large area does not hold up the
// listing, nor the loading of the others.
inline constexpr std::uint64_t kListByHeadBytes = 16ull << 20;
// How many rooms of an area not held whole are each read alone for an edit;
// an edit of one more reads the area whole. Finding a room walks the whole
// file (about a sixth of the cost of parsing it): a few rooms edited by
// hand cost less than one read of the area, a walk that maps new rooms
// pays for that read soon.
inline constexpr std::size_t kRoomsAloneMost = 4;
// How often edits held after a failed write are tried again.
inline constexpr std::chrono::milliseconds kRetryUnkeptEvery{1000};

class LocalBackend final : public MapperBackend, public std::enable_shared_from_this<LocalBackend> {
 public:
  explicit LocalBackend(std::filesystem::path root);
  // Folds what the journals hold into the area files.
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
  CloudStatus settle_run() override;
  std::optional<std::string> write_problem() const override;
  std::uint64_t unkept_edits() const override;
  std::vector<MapFileNote> map_file_notes() const override;
  std::optional<std::uint64_t> area_size(const AreaId& id) const override;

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
  using AreaPtr = std::shared_ptr<const map::AreaWithDetails>;
  // An edit that keeps `index` true to the area (area_edits::RoomIndex).
  using Edit = std::function<CloudStatus(map::AreaWithDetails&, area_edits::RoomIndex&)>;
  // Any other edit.
  using PlainEdit = std::function<CloudStatus(map::AreaWithDetails&)>;

  // What an edit changes, and so what its journal record holds.
  struct Touch {
    enum class Kind : std::uint8_t { Room, NewExit, RoomsWithExit, DroppedRoom, Head };
    Kind kind = Kind::Head;
    map::RoomNumber number = 0;
    boost::uuids::uuid exit{};
    static Touch room(map::RoomNumber n) { return {Kind::Room, n, {}}; }
    // The room's last exit, just appended.
    static Touch new_exit(map::RoomNumber n) { return {Kind::NewExit, n, {}}; }
    static Touch rooms_with_exit(const boost::uuids::uuid& e) { return {Kind::RoomsWithExit, 0, e}; }
    static Touch dropped_room(map::RoomNumber n) { return {Kind::DroppedRoom, n, {}}; }
    static Touch head() { return {}; }
  };

  struct Held {
    // Changed only in the writer's turn, and in place only under the lock.
    std::shared_ptr<map::AreaWithDetails> area;
    // Read from "<id>.json". An area found only in a file of another name
    // is listed but not served: its own file is what reads and edits use.
    bool own_file = true;
    // Of `area` alone; in the writer's turn only.
    std::shared_ptr<area_edits::RoomIndex> index = std::make_shared<area_edits::RoomIndex>();
    // False once the area went to a reader whole and only its header stayed
    // (`area` holds nothing else): its file and journal hold the rest.
    bool whole = true;
    // Changed since it was read.
    bool edited = false;
    // Its file's size when scanned.
    std::uint64_t bytes = 0;
    // Of an area not held whole: the numbers whose rooms `area` holds as its
    // file and journal have them (none, for a number without a room).
    std::unordered_set<map::RoomNumber> rooms_known{};
  };

  using Turn = std::unique_lock<std::mutex>;

  // Runs `job` on the writer strand, in the writer's turn, once the folders
  // have been scanned.
  template <class Job>
  auto on_writer(Job job) -> boost::asio::awaitable<std::invoke_result_t<Job&>>;
  boost::asio::awaitable<void> ensure_loaded();

  // The edit made on the caller's thread inside a run; nothing when it has
  // to be a job (no run, not loaded, or the area not held).
  std::optional<CloudStatus> edit_in_run(const AreaId& id, const Touch& touch, const Edit& edit);

  // These run in the writer's turn only.
  void load_if_needed();
  void scan();
  // The area's file with its journal applied; notes where its rooms stand.
  CloudResult<std::shared_ptr<map::AreaWithDetails>> read_area(const AreaId& id) const;
  // The same with the records that wait to be written.
  CloudResult<std::shared_ptr<map::AreaWithDetails>> read_held_area(const AreaId& id) const;
  // The held area, or the one its own file and journal hold now.
  CloudResult<AreaPtr> current(const AreaId& id) const;
  // Writes the area's file, drops its journal, then holds the area.
  CloudStatus store(std::shared_ptr<map::AreaWithDetails> area);
  // Edits the held area and journals the change.
  CloudStatus mutate(const AreaId& id, const Touch& touch, const Edit& edit);
  // The edit of one room of an area not held whole, made on that room alone
  // (read from the file the first time); nothing when it needs the area.
  std::optional<CloudStatus> mutate_room_alone(const AreaId& id, const Touch& touch, const Edit& edit);
  CloudStatus journal_edit(const AreaId& id, const map::AreaWithDetails& area, area_edits::RoomIndex& index,
                           const Touch& touch, const std::vector<std::size_t>& exit_rooms);
  AreaJournal& journal_of(const AreaId& id);
  // Appends the area's waiting records; true when they were written.
  bool write_waiting(const AreaId& id);
  // True when every area's were.
  bool write_all_waiting();
  // Recounts unkept_edits() and, while any are held, keeps a retry due.
  void note_unkept();
  void post_retry();
  // Takes the folder's lock and removes what killed writers left.
  void lock_and_clean_folder();
  // Waits until the folder's back-end before this one has gone.
  void wait_for_the_one_before();
  void note_gone() const;
  // Drops an edit that could not be journalled.
  void undo(const AreaId& id);
  // A failed write of the file at `path` (an area's, its journal's or an
  // atlas's), logged and kept until a write of that file succeeds.
  void note_problem(const std::filesystem::path& path, const std::string& what);
  // The failed write alone, without the count of edits held.
  [[nodiscard]] std::optional<std::string> last_problem() const;
  void clear_problem(const std::filesystem::path& path);
  void post_sync();
  void post_fold();
  [[nodiscard]] bool fold_due(const AreaId& id) const;
  // Folds the area's journal into its file; on the writer strand, giving
  // `turn` up while it writes.
  CloudStatus fold(const AreaId& id, Turn& turn);
  // Every journal, or only those due.
  CloudStatus fold_all(Turn& turn, bool due_only);
  CloudStatus store_atlas(map::Atlas atlas);

  // An edit of an existing area: `rev` + 1 and the change journalled when
  // the edit succeeds (also when it changed nothing); nothing written when
  // it fails.
  Pending<void> mutate_area(AreaId id, Touch touch, PlainEdit edit);
  Pending<void> mutate_rooms(AreaId id, Touch touch, Edit edit);
  template <class T, class Step>
  Pending<T> mutate_area_for(AreaId id, Touch touch, Step step);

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
  // In the turn only.
  std::unordered_map<AreaId, std::unique_ptr<AreaJournal>> journals_;
  // The size of each area's file when last read or written: a fold is due
  // when its journal reaches half of it.
  std::unordered_map<AreaId, std::uint64_t> file_bytes_;
  // Where the rooms stand in each area's file, as last read or walked: a
  // first edit of a room then reads that room's bytes alone. Used only for
  // the file they were taken from (area_rooms.h).
  mutable std::unordered_map<AreaId, std::shared_ptr<const RoomPlaces>> places_;
  // Records of a run's edits not yet answered, per area, and of answered
  // ones whose write failed; written before anything else goes to that
  // journal, and at settle_run, until written or folded into the file.
  std::unordered_map<AreaId, std::string> waiting_;
  // Areas holding edits whose records could not be written: the next fold
  // writes them whole.
  std::unordered_set<AreaId> unkept_;
  bool fold_posted_ = false;
  bool sync_posted_ = false;
  bool retry_posted_ = false;
  // Going: nothing more is posted.
  bool closing_ = false;
  // Set once this back-end has gone; shared_for's next back-end of the
  // folder waits for it (`after_`) before its first scan.
  struct Gone;
  std::shared_ptr<Gone> gone_;
  std::shared_ptr<Gone> after_;

  std::atomic<std::uint64_t> unkept_count_{0};
  // The "areas" folder, flock()ed shared for as long as this lives.
  int folder_lock_ = -1;
  mutable std::mutex problem_mutex_;
  std::optional<std::string> problem_;
  std::filesystem::path problem_path_;
  std::vector<MapFileNote> notes_;
  boost::asio::strand<boost::asio::thread_pool::executor_type> writer_;
  std::unique_ptr<boost::asio::steady_timer> sync_timer_;
  std::unique_ptr<boost::asio::steady_timer> retry_timer_;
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
Pending<T> LocalBackend::mutate_area_for(AreaId id, Touch touch, Step step) {
  // Filled by the edit, inline or on the writer strand while this waits.
  std::optional<T> made;
  auto pending = mutate_rooms(id, touch, [&](map::AreaWithDetails& area, area_edits::RoomIndex& index) -> CloudStatus {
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
