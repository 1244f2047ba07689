// The local back-end's edits and their journals: an edit changes the held
// area and appends its record; folds write journals into the area files.

#include <algorithm>
#include <utility>
#include <vector>

#include <unistd.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include "base/fs.h"
#include "base/log.h"
#include "cloud/backends/area_journal.h"
#include "cloud/backends/area_rooms.h"
#include "cloud/backends/local_backend.h"
#include "cloud/backends/map_files.h"

namespace korvel::backends {

namespace {

namespace fs = std::filesystem;

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_cloud::backends::local");
  return l;
}

// The rooms, by position, that hold the exit.
std::vector<std::size_t> rooms_with_exit(const map::AreaWithDetails& area, const boost::uuids::uuid& exit) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < area.rooms.size(); ++i) {
    if (std::ranges::any_of(area.rooms[i].exits, [&](const map::Exit& e) { return e.id == exit; })) out.push_back(i);
  }
  return out;
}

}  // namespace

LocalBackend::~LocalBackend() {
  // No job is left to race: each holds the back-end.
  Turn turn(turn_);
  closing_ = true;
  write_all_waiting();
  (void)fold_all(turn, false);
  std::size_t lost = 0;
  for (const auto& [id, lines] : waiting_) lost += static_cast<std::size_t>(std::ranges::count(lines, '\n'));
  if (lost > 0) {
    log()->error("{} map edit{} in {} could not be saved and {} lost: {}", lost, lost == 1 ? "" : "s",
                 display_path(root_), lost == 1 ? "is" : "are", last_problem().value_or("the writes failed"));
  }
  if (folder_lock_ >= 0) ::close(folder_lock_);
  // One that never scanned has not waited for the one before it: the next
  // waits on this one, so it is gone only once that one is.
  wait_for_the_one_before();
  note_gone();
}

CloudStatus LocalBackend::settle_run() {
  const Turn turn(turn_);
  if (write_all_waiting()) return {};
  return CloudError::Internal{write_problem().value_or("the map's journal could not be written")};
}

std::uint64_t LocalBackend::unkept_edits() const { return unkept_count_.load(std::memory_order_acquire); }

void LocalBackend::note_unkept() {
  std::uint64_t held = 0;
  for (const AreaId& id : unkept_) {
    if (const auto it = waiting_.find(id); it != waiting_.end()) {
      held += static_cast<std::uint64_t>(std::ranges::count(it->second, '\n'));
    }
  }
  unkept_count_.store(held, std::memory_order_release);
  if (!unkept_.empty()) post_retry();
}

void LocalBackend::post_retry() {
  if (retry_posted_ || closing_) return;
  retry_posted_ = true;
  if (!retry_timer_) retry_timer_ = std::make_unique<boost::asio::steady_timer>(writer_);
  retry_timer_->expires_after(kRetryUnkeptEvery);
  retry_timer_->async_wait(boost::asio::bind_executor(writer_, [weak = weak_from_this()](boost::system::error_code) {
    const std::shared_ptr<LocalBackend> self = weak.lock();
    if (!self) return;
    Turn turn(self->turn_);
    self->retry_posted_ = false;
    // The records first (cheap, and in order); what still does not go is
    // written whole by its area's fold.
    self->write_all_waiting();
    if (!self->unkept_.empty()) (void)self->fold_all(turn, true);
    self->note_unkept();
  }));
}

bool LocalBackend::write_waiting(const AreaId& id) {
  const auto it = waiting_.find(id);
  if (it == waiting_.end()) return true;
  if (auto appended = journal_of(id).append(it->second); !appended) {
    // The edits were made and answered: they stay held, their records wait
    // for the next write of the journal (which keeps them in order), and the
    // fold writes them whole.
    unkept_.insert(id);
    const fs::path path = area_path(root_, id);
    note_problem(path, fmt::format("failed to write local map journal {}: {}",
                                   display_path(AreaJournal::live_path(path)), appended.error().full()));
    post_fold();
    note_unkept();
    return false;
  }
  waiting_.erase(it);
  if (unkept_.erase(id) > 0) note_unkept();
  clear_problem(area_path(root_, id));
  post_sync();
  return true;
}

bool LocalBackend::write_all_waiting() {
  std::vector<AreaId> ids;
  ids.reserve(waiting_.size());
  for (const auto& [id, lines] : waiting_) ids.push_back(id);
  bool all = true;
  for (const AreaId& id : ids) all = write_waiting(id) && all;
  return all;
}

void LocalBackend::begin_write_run() { write_runs_.fetch_add(1, std::memory_order_acq_rel); }

Pending<void> LocalBackend::end_write_run() {
  write_runs_.fetch_sub(1, std::memory_order_acq_rel);
  // Every edit of the run is in its journal already; what is due is folded.
  auto pending = file_work(writer_, [self = shared_from_this()] {
    Turn turn(self->turn_);
    self->load_if_needed();
    self->write_all_waiting();
    return self->fold_all(turn, true);
  });
  co_return co_await std::move(pending);
}

std::optional<CloudStatus> LocalBackend::edit_in_run(const AreaId& id, const Touch& touch, const Edit& edit) {
  if (write_runs_.load(std::memory_order_acquire) == 0 || !loaded_.load(std::memory_order_acquire)) {
    return std::nullopt;
  }
  const Turn turn(turn_);
  // An area not held is read from its file, which is the strand's work.
  if (!held(id)) return std::nullopt;
  return mutate(id, touch, edit);
}

CloudStatus LocalBackend::mutate(const AreaId& id, const Touch& touch, const Edit& edit) {
  std::vector<std::size_t> exit_rooms;
  {
    std::unique_lock lock(areas_mutex_);
    const auto it = areas_.find(id);
    // Held by nobody else, and no reader can take it while the lock is
    // held. The edit steps look before they change anything, so one that
    // fails leaves the area as it was.
    if (it != areas_.end() && it->second.own_file && it->second.whole && it->second.area.use_count() == 1) {
      it->second.edited = true;
      map::AreaWithDetails& area = *it->second.area;
      if (touch.kind == Touch::Kind::RoomsWithExit) exit_rooms = rooms_with_exit(area, touch.exit);
      if (CloudStatus edited = edit(area, *it->second.index); !edited) return edited;
      ++area.area.rev;
      // Only the turn changes the area, and the turn is held: the record
      // reads it without the lock.
      const std::shared_ptr<area_edits::RoomIndex> index = it->second.index;
      lock.unlock();
      return journal_edit(id, area, *index, touch, exit_rooms);
    }
  }
  if (touch.kind == Touch::Kind::Room || touch.kind == Touch::Kind::NewExit) {
    if (std::optional<CloudStatus> done = mutate_room_alone(id, touch, edit)) return std::move(*done);
  }
  // A held area is shared with readers and is copied; one read from its file
  // for this edit is nobody else's and is edited as it is.
  std::shared_ptr<map::AreaWithDetails> next;
  if (AreaPtr shared = held(id)) {
    next = std::make_shared<map::AreaWithDetails>(*shared);
  } else {
    auto read = read_held_area(id);
    if (!read) return read.error();
    next = std::move(*read);
  }
  auto index = std::make_shared<area_edits::RoomIndex>();
  if (touch.kind == Touch::Kind::RoomsWithExit) exit_rooms = rooms_with_exit(*next, touch.exit);
  if (CloudStatus edited = edit(*next, *index); !edited) return edited;
  ++next->area.rev;
  {
    std::unique_lock lock(areas_mutex_);
    Held& slot = areas_.insert_or_assign(id, Held{next, true, index}).first->second;
    slot.edited = true;
  }
  return journal_edit(id, *next, *index, touch, exit_rooms);
}

std::optional<CloudStatus> LocalBackend::mutate_room_alone(const AreaId& id, const Touch& touch, const Edit& edit) {
  std::shared_ptr<map::AreaWithDetails> area;
  std::shared_ptr<area_edits::RoomIndex> index;
  bool known = false;
  {
    std::shared_lock lock(areas_mutex_);
    const auto it = areas_.find(id);
    if (it == areas_.end() || !it->second.own_file || it->second.whole) return std::nullopt;
    known = it->second.rooms_known.contains(touch.number);
    if (!known && it->second.rooms_known.size() >= kRoomsAloneMost) return std::nullopt;
    area = it->second.area;
    index = it->second.index;
  }
  if (!known) {
    const fs::path path = area_path(root_, id);
    auto read = read_file_rooms(path, touch.number, &places_[id]);
    // The whole area's read names what is wrong.
    if (!read) return std::nullopt;
    const auto waiting = waiting_.find(id);
    AreaJournal::replay_room(path, waiting == waiting_.end() ? std::string_view() : waiting->second, touch.number,
                             *read);
    area_edits::merge_repeated_rooms(*read);
    // Changed behind this process's back: read whole, as it now is.
    if (read->area.rev != area->area.rev) return std::nullopt;
    std::unique_lock lock(areas_mutex_);
    for (map::RoomWithDetails& room : read->rooms) area->rooms.push_back(std::move(room));
    areas_.at(id).rooms_known.insert(touch.number);
  }
  {
    // Only the turn changes the area; readers take its header under the lock.
    std::unique_lock lock(areas_mutex_);
    if (CloudStatus edited = edit(*area, *index); !edited) return edited;
    ++area->area.rev;
    areas_.at(id).edited = true;
  }
  // The header holds nothing of the area but its record: only the room's own
  // record may be written for it.
  const map::RoomWithDetails* room = index->find(area->rooms, touch.number);
  if (room == nullptr || (touch.kind == Touch::Kind::NewExit && room->exits.empty())) {
    undo(id);
    return CloudError::Internal{"the room's edit left no room to record"};
  }
  return journal_edit(id, *area, *index, touch, {});
}

CloudStatus LocalBackend::journal_edit(const AreaId& id, const map::AreaWithDetails& area, area_edits::RoomIndex& index,
                                       const Touch& touch, const std::vector<std::size_t>& exit_rooms) {
  const std::int64_t rev = area.area.rev;
  Result<std::string> record = std::string();
  switch (touch.kind) {
    case Touch::Kind::Room: {
      // The index only reads here; the area is not changed through it.
      auto& rooms = const_cast<std::vector<map::RoomWithDetails>&>(area.rooms);
      if (const map::RoomWithDetails* room = index.find(rooms, touch.number)) {
        record = AreaJournal::room_record(rev, *room);
      } else {
        record = AreaJournal::head_record(area);
      }
      break;
    }
    case Touch::Kind::NewExit: {
      auto& rooms = const_cast<std::vector<map::RoomWithDetails>&>(area.rooms);
      const map::RoomWithDetails* room = index.find(rooms, touch.number);
      record = room && !room->exits.empty() ? AreaJournal::exit_record(rev, touch.number, room->exits.back())
                                            : AreaJournal::head_record(area);
      break;
    }
    case Touch::Kind::RoomsWithExit:
      for (const std::size_t at : exit_rooms) {
        auto line = AreaJournal::room_record(rev, area.rooms[at]);
        if (!line) {
          record = std::unexpected(std::move(line.error()));
          break;
        }
        *record += *line;
      }
      // An edit that found no exit changed the rev alone.
      if (record && record->empty()) record = AreaJournal::head_record(area);
      break;
    case Touch::Kind::DroppedRoom:
      record = AreaJournal::dropped_room_record(rev, touch.number);
      break;
    case Touch::Kind::Head:
      record = AreaJournal::head_record(area);
      break;
  }
  if (!record) {
    undo(id);
    return CloudError::InvalidInput{record.error().full()};
  }
  // An edit of a run that nobody hears of until the run's writer answers
  // waits, a burst of them written at once; anything else writes now.
  const bool may_wait = write_runs_.load(std::memory_order_acquire) > 0 && touch.kind != Touch::Kind::Head;
  if (may_wait) {
    std::string& waiting = waiting_[id];
    waiting += *record;
    constexpr std::size_t kMostWaiting = 256u << 10;
    if (waiting.size() >= kMostWaiting) (void)write_waiting(id);
    if (fold_due(id)) post_fold();
    return {};
  }
  if (!write_waiting(id)) {
    undo(id);
    return CloudError::Internal{"the area's journal could not be written"};
  }
  if (auto appended = journal_of(id).append(*record); !appended) {
    const fs::path path = area_path(root_, id);
    note_problem(path, fmt::format("failed to write local map journal {}: {}",
                                   display_path(AreaJournal::live_path(path)), appended.error().full()));
    undo(id);
    return CloudError::from_file(appended.error());
  }
  clear_problem(area_path(root_, id));
  post_sync();
  if (fold_due(id)) post_fold();
  return {};
}

void LocalBackend::undo(const AreaId& id) {
  // What is not kept is not held either: the area goes back to what its
  // file and journal keep, with the edits answered before whose records
  // still wait to be written. Should the file no longer read, the area
  // stays as held rather than vanish from the session.
  auto kept = read_area(id);
  if (!kept) {
    log()->warn("failed to read local map area {} back: {}", id.to_string(), kept.error().display());
    return;
  }
  const auto waiting = waiting_.find(id);
  const bool ahead = waiting != waiting_.end() && AreaJournal::replay_lines(waiting->second, **kept) > 0;
  std::unique_lock lock(areas_mutex_);
  Held& slot = areas_.insert_or_assign(id, Held{std::move(*kept), true}).first->second;
  // Ahead of its file and journal: not to be handed out and read again.
  slot.edited = ahead;
}

AreaJournal& LocalBackend::journal_of(const AreaId& id) {
  auto& slot = journals_[id];
  if (!slot) slot = std::make_unique<AreaJournal>(area_path(root_, id));
  return *slot;
}

bool LocalBackend::fold_due(const AreaId& id) const {
  const auto journal = journals_.find(id);
  if (journal == journals_.end()) return false;
  const auto file = file_bytes_.find(id);
  const std::uint64_t half_file = file == file_bytes_.end() ? 0 : file->second / 2;
  return journal->second->bytes() >= std::max(kFoldMinBytes, half_file);
}

void LocalBackend::post_sync() {
  if (sync_posted_) return;
  sync_posted_ = true;
  if (!sync_timer_) sync_timer_ = std::make_unique<boost::asio::steady_timer>(writer_);
  sync_timer_->expires_after(kJournalSyncDelay);
  // A back-end that goes meanwhile syncs as it folds: the wait does not
  // keep it.
  sync_timer_->async_wait(boost::asio::bind_executor(writer_, [weak = weak_from_this()](boost::system::error_code) {
    const std::shared_ptr<LocalBackend> self = weak.lock();
    if (!self) return;
    std::vector<int> fds;
    {
      Turn turn(self->turn_);
      self->sync_posted_ = false;
      for (const auto& [id, journal] : self->journals_) {
        if (const int fd = journal->take_sync_handle(); fd >= 0) fds.push_back(fd);
      }
    }
    // Outside the turn: a sync may take a while, and edits go on meanwhile.
    for (const int fd : fds) {
      if (::fdatasync(fd) != 0) log()->warn("failed to sync a local map journal: {}", error_from_errno(errno).full());
      ::close(fd);
    }
  }));
}

void LocalBackend::post_fold() {
  if (fold_posted_ || closing_) return;
  fold_posted_ = true;
  boost::asio::post(writer_, [self = shared_from_this()] {
    Turn turn(self->turn_);
    // Edits while it folds must not ask for another at once.
    (void)self->fold_all(turn, true);
    self->fold_posted_ = false;
  });
}

CloudStatus LocalBackend::fold(const AreaId& id, Turn& turn) {
  const auto found = journals_.find(id);
  const bool journalled = found != journals_.end() && found->second->bytes() > 0;
  if (!journalled && !unkept_.contains(id)) return {};
  AreaPtr area;
  bool header_only = false;
  {
    std::shared_lock lock(areas_mutex_);
    if (const auto it = areas_.find(id); it != areas_.end() && it->second.own_file) {
      if (it->second.whole) {
        area = it->second.area;
      } else {
        header_only = true;
      }
    }
  }
  if (!area && !header_only) return {};
  const fs::path path = area_path(root_, id);
  (void)write_waiting(id);
  if (!area) {
    // Edited a room at a time: the fold reads what the file and journal
    // hold, and the session goes on holding the header and those rooms.
    auto read = read_held_area(id);
    if (!read) {
      note_problem(path, fmt::format("failed to fold local map journal of {}: {}", display_path(path),
                                     read.error().display()));
      return read.error();
    }
    area = std::move(*read);
  }
  if (auto moved = journal_of(id).begin_fold(); !moved) {
    note_problem(path,
                 fmt::format("failed to fold local map journal of {}: {}", display_path(path), moved.error().full()));
    return CloudError::from_file(moved.error());
  }
  // Holding `area` keeps it as it is: an edit while the file is written
  // goes to a copy, and its record to the new journal. Only strand jobs
  // write files, so no other write of this one, and no deletion or import
  // of the area, comes in between.
  const std::int64_t folded_rev = area->area.rev;
  turn.unlock();
  std::vector<json::TextSpan> spans;
  auto written = write_placed_area_file(path, *area, map::JsonLayout::Pretty, spans);
  std::shared_ptr<const RoomPlaces> places =
      written ? room_places(path, stamp_of(path), *written, *area, spans) : nullptr;
  area.reset();
  turn.lock();
  if (!written) {
    note_problem(path,
                 fmt::format("failed to write local map file {}: {}", display_path(path), written.error().display()));
    return written.error();
  }
  file_bytes_[id] = *written;
  places_.insert_or_assign(id, std::move(places));
  // Gone while the file was written (a deletion waits for the turn, so
  // only the entry can have gone with it).
  if (const auto still = journals_.find(id); still != journals_.end()) still->second->end_fold();
  // Records still waiting from before the fold are in the file now; any
  // after it still have to reach the journal.
  if (const auto waiting = waiting_.find(id); waiting != waiting_.end()) {
    AreaJournal::drop_through(waiting->second, folded_rev);
    if (waiting->second.empty()) waiting_.erase(waiting);
  }
  if (!waiting_.contains(id)) unkept_.erase(id);
  note_unkept();
  clear_problem(path);
  return {};
}

CloudStatus LocalBackend::fold_all(Turn& turn, bool due_only) {
  std::vector<AreaId> ids;
  ids.reserve(journals_.size());
  for (const auto& [id, journal] : journals_) {
    if (journal->bytes() > 0 && (!due_only || fold_due(id)) && !unkept_.contains(id)) ids.push_back(id);
  }
  ids.insert(ids.end(), unkept_.begin(), unkept_.end());
  CloudStatus first;
  for (const AreaId& id : ids) {
    CloudStatus folded = fold(id, turn);
    if (first && !folded) first = std::move(folded);
  }
  return first;
}

}  // namespace korvel::backends
