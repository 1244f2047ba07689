#pragma once

// An area's journal: the edits made since its file was last written, one
// line each, appended beside the file ("<id>.journal") as each edit is made.
// The area file stays the whole, unchanged record; the journal is what makes
// an answered edit outlive the process without rewriting a large file for
// each one. A record is the state an edit left, not the call that made it
// (ids and times an edit chose come back as they were):
//
//   R <rev> <room, compact JSON>     the room of that number, replaced or appended
//   X <rev> <room number> <exit, compact JSON>   an exit appended to the room
//   D <rev> <room number>            the room deleted, exits into it cleared
//   H <rev> <area, compact JSON>     everything of the area but its rooms
//
// A record applies to a file whose `rev` is below the record's; so a file
// written while records were still being appended needs nothing else to
// tell which of them it holds. Folding the journal into the file first moves
// it aside ("<id>.journal.folding"), writes the file, then removes what it
// moved; records appended meanwhile start a new journal.
//
// Each record is written with one write(2) before the edit is answered, so a
// killed process loses none; the kernel's copy reaches the disk at sync(),
// which the back-end calls off the editing thread. A torn last line (the
// system went down inside a write) is cut off when the journal is opened.
// Blocking: for the local back-end's writer alone.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cloud/map/area_document.h"

namespace korvel::backends {

class AreaJournal {
 public:
  static std::filesystem::path live_path(const std::filesystem::path& area_file);
  static std::filesystem::path folding_path(const std::filesystem::path& area_file);

  // Applies the records of both journals of `area_file` whose rev is above
  // `area`'s, in order, and raises `area`'s rev to the last one applied. A
  // line that does not read is logged and passed over. The number applied.
  static std::size_t replay(const std::filesystem::path& area_file, map::AreaWithDetails& area);
  // The same for an area that holds the rooms of `number` alone, then the
  // whole lines of `waiting` (records not yet in either journal): records of
  // other rooms are passed over, but a deletion of one still clears the
  // exits into it. The number applied, passed-over ones included.
  static std::size_t replay_room(const std::filesystem::path& area_file, std::string_view waiting,
                                 map::RoomNumber number, map::AreaWithDetails& area);
  // The same for the area record alone (a listing of an area not read):
  // its rev raised to the last record's, and the last head record's area
  // taken. The number of records above it.
  static std::size_t replay_head(const std::filesystem::path& area_file, map::Area& area);
  // The same for records not (yet) in either journal, whole lines.
  static std::size_t replay_lines(std::string_view lines, map::AreaWithDetails& area);
  // Drops the leading records of `lines` that a file at `rev` holds.
  static void drop_through(std::string& lines, std::int64_t rev);
  // Both journals; a missing one counts as removed.
  static Status remove(const std::filesystem::path& area_file);

  // Opens nothing until the first record.
  explicit AreaJournal(std::filesystem::path area_file);
  ~AreaJournal();
  AreaJournal(const AreaJournal&) = delete;
  AreaJournal& operator=(const AreaJournal&) = delete;

  // The records' texts; they fail only when the area cannot be written as
  // JSON (a float that is not finite, text that is not UTF-8).
  static Result<std::string> room_record(std::int64_t rev, const map::RoomWithDetails& room);
  static Result<std::string> exit_record(std::int64_t rev, map::RoomNumber room, const map::Exit& exit);
  static std::string dropped_room_record(std::int64_t rev, map::RoomNumber number);
  static Result<std::string> head_record(const map::AreaWithDetails& area);

  // Appends whole lines. A write that fails leaves the journal as it was.
  Status append(std::string_view lines);
  // Puts what was appended on the disk.
  Status sync();
  // A descriptor to sync the records appended so far with, outside the
  // writer's turn (the caller closes it); -1 when there are none.
  int take_sync_handle();
  // Moves the journal aside for a fold, unless the last fold that failed
  // left one there (its records then stay in it, and later ones here).
  Status begin_fold();
  // The fold's file holds every record moved aside: they go.
  void end_fold();

  // Bytes of records not yet folded, in both journals.
  [[nodiscard]] std::uint64_t bytes() const { return live_bytes_ + folding_bytes_; }

 private:
  Status open();

  std::filesystem::path area_file_;
  int fd_ = -1;
  std::uint64_t live_bytes_ = 0;
  std::uint64_t folding_bytes_ = 0;
  bool synced_ = true;
};

}  // namespace korvel::backends
