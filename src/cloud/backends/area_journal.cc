/*
 * Keeps the edits of one area as lines appended to a journal beside its file, and applies them
 * again to an area read from that file. A line carries a kind, a revision and a body: R a whole
 * room, X one exit, D a dropped room, H everything but the rooms. Folding renames the live journal
 * aside so that new records start a fresh one, and end_fold removes the renamed file. Replay
 * therefore goes from the folding file to the live one, and passes over revisions the area already
 * has.
 */
#include "cloud/backends/area_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/log.h"
#include "cloud/backends/area_edits.h"
#include "cloud/map/map_json.h"

namespace korvel::backends {

namespace fs = std::filesystem;

namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_cloud::backends::local");
  return l;
}

// A file that is missing or cannot be examined counts as empty; file_size itself would give the
// largest value on error.
std::uint64_t size_of(const fs::path& path) {
  std::error_code ec;
  const auto n = fs::file_size(path, ec);
  return ec ? 0 : n;
}

// `body` is a view into the line it was split from and lasts only as long as that buffer.
struct Line {
  char kind = 0;
  std::int64_t rev = 0;
  std::string_view body;
};

// "<kind> <rev> <body>"; nothing when the line has not that form.
std::optional<Line> split_line(std::string_view text) {
  // "X 12 7 {}" splits into kind X, revision 12 and body "7 {}". The space after the revision is
  // required, even before an empty body.
  if (text.size() < 4 || text[1] != ' ') return std::nullopt;
  Line line{text[0], 0, {}};
  const char* begin = text.data() + 2;
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(begin, end, line.rev);
  if (ec != std::errc{} || at == end || *at != ' ') return std::nullopt;
  line.body = std::string_view(at + 1, static_cast<std::size_t>(end - at - 1));
  return line;
}

// Applies one record; false when it does not read. With `only`, the area
// holds the rooms of that number alone, and records of other rooms are
// passed over.
bool apply(const Line& line, map::AreaWithDetails& area, area_edits::RoomIndex& index, const map::RoomNumber* only) {
  switch (line.kind) {
    // The room's number is inside its JSON, so it has to be parsed before `only` can be tested.
    // Replacing in place or appending at the end both keep the index valid.
    case 'R': {
      auto room = map::read_json_text<map::RoomWithDetails>(line.body);
      if (!room) return false;
      if (only != nullptr && room->room_number != *only) return true;
      if (map::RoomWithDetails* held = index.find(area.rooms, room->room_number)) {
        *held = std::move(*room);
      } else {
        area.rooms.push_back(std::move(*room));
      }
      return true;
    }
    case 'X': {
      map::RoomNumber number = 0;
      const char* end = line.body.data() + line.body.size();
      const auto [at, ec] = std::from_chars(line.body.data(), end, number);
      if (ec != std::errc{} || at == end || *at != ' ') return false;
      // The number stands before the JSON, so exits of other rooms are passed over without parsing
      // them.
      if (only != nullptr && number != *only) return true;
      auto exit = map::read_json_text<map::Exit>(std::string_view(at + 1, static_cast<std::size_t>(end - at - 1)));
      map::RoomWithDetails* room = exit ? index.find(area.rooms, number) : nullptr;
      if (room == nullptr) return false;
      // Added without looking for the same id, so applying a record twice would double the exit;
      // the revision test in replay_line prevents that for records the area already has.
      room->exits.push_back(std::move(*exit));
      return true;
    }
    // `only` is not consulted: dropping another room must still clear the exits of the held room
    // that led to it.
    case 'D': {
      map::RoomNumber number = 0;
      const char* end = line.body.data() + line.body.size();
      const auto [at, ec] = std::from_chars(line.body.data(), end, number);
      if (ec != std::errc{} || at != end) return false;
      area_edits::delete_room(area, area.area.id, number);
      // The erase shifted the rooms behind the dropped one.
      index.forget();
      return true;
    }
    case 'H': {
      auto head = map::read_json_text<map::AreaWithDetails>(line.body);
      if (!head) return false;
      const map::AreaId id = area.area.id;
      // The record has no rooms of its own, so the held ones move over before the area is
      // replaced. Their positions stay the same and the index needs no reset. The id held before
      // the record wins over the one in it.
      head->rooms = std::move(area.rooms);
      area = std::move(*head);
      area.area.id = id;
      return true;
    }
    default:
      return false;
  }
}

// One record line without its newline, if above `base`; false when it does
// not read.
bool replay_line(std::string_view text, std::int64_t base, map::AreaWithDetails& area, area_edits::RoomIndex& index,
                 std::size_t& applied, const map::RoomNumber* only = nullptr) {
  const std::optional<Line> line = split_line(text);
  // A record the area already contains is a success, not an unreadable line, so it brings no
  // warning and is not counted.
  if (line && line->rev <= base) return true;
  if (!line || !apply(*line, area, index, only)) return false;
  // Raised for records of other rooms too, so a replay with `only` ends at the same revision as a
  // full one.
  area.area.rev = std::max(area.area.rev, line->rev);
  ++applied;
  return true;
}

// The records of one journal file above `base`, in order; a last line
// without its newline was never finished and is not a record.
std::size_t replay_file(const fs::path& path, std::int64_t base, map::AreaWithDetails& area,
                        area_edits::RoomIndex& index, const map::RoomNumber* only = nullptr) {
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rbe"), &std::fclose);
  // No journal file is the normal case of an area without pending edits.
  if (!file) return 0;
  std::size_t applied = 0;
  char* buffer = nullptr;
  std::size_t capacity = 0;
  std::size_t number = 0;
  for (ssize_t n; (n = ::getline(&buffer, &capacity, file.get())) > 0;) {
    // Counts skipped lines as well, so that the number in the warning is the line's place in the
    // file.
    ++number;
    std::string_view text(buffer, static_cast<std::size_t>(n));
    if (text.back() != '\n') break;
    text.remove_suffix(1);
    if (!replay_line(text, base, area, index, applied, only)) {
      log()->warn("skipping unreadable line {} of local map journal {}", number, display_path(path));
    }
  }
  // getline allocates and grows the buffer itself, so it is released here once; it is still null
  // for an empty file.
  std::free(buffer);
  return applied;
}

// Whole lines of records held in memory.
std::size_t replay_text(std::string_view lines, std::int64_t base, map::AreaWithDetails& area,
                        area_edits::RoomIndex& index, const map::RoomNumber* only) {
  std::size_t applied = 0;
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    if (end == std::string_view::npos) break;
    if (!replay_line(lines.substr(0, end), base, area, index, applied, only)) {
      log()->warn("skipping an unreadable local map journal record of area {}", area.area.id.to_string());
    }
    lines.remove_prefix(end + 1);
  }
  return applied;
}

// The length of the file up to and with its last newline.
Result<std::uint64_t> whole_lines(int fd, std::uint64_t size) {
  std::vector<char> chunk(64 << 10);
  std::uint64_t end = size;
  while (end > 0) {
    const std::uint64_t start = end > chunk.size() ? end - chunk.size() : 0;
    const auto want = static_cast<std::size_t>(end - start);
    const ssize_t got = ::pread(fd, chunk.data(), want, static_cast<off_t>(start));
    if (got < 0) return std::unexpected(error_from_errno(errno));
    for (std::size_t i = static_cast<std::size_t>(got); i > 0; --i) {
      if (chunk[i - 1] == '\n') return start + i;
    }
    end = start;
  }
  return 0;
}

}  // namespace

// "a.json" gives "a.journal", and "a.journal.folding" below. Both lie in the area file's own
// directory, so the rename in begin_fold stays within it.
fs::path AreaJournal::live_path(const fs::path& area_file) {
  fs::path path = area_file;
  path.replace_extension(".journal");
  return path;
}

fs::path AreaJournal::folding_path(const fs::path& area_file) {
  fs::path path = area_file;
  path.replace_extension(".journal.folding");
  return path;
}

std::size_t AreaJournal::replay(const fs::path& area_file, map::AreaWithDetails& area) {
  // Fixed before anything is applied, because replay raises area.rev. With base 10 and a folding
  // file ending at 12, a live record also of revision 12 would be lost if the base were read again
  // between the files.
  const std::int64_t base = area.area.rev;
  area_edits::RoomIndex index;
  std::size_t applied = replay_file(folding_path(area_file), base, area, index);
  applied += replay_file(live_path(area_file), base, area, index);
  return applied;
}

// `area` holds the rooms of `number` alone. The lines in `waiting` come last, so they must be
// newer than both files.
std::size_t AreaJournal::replay_room(const fs::path& area_file, std::string_view waiting, map::RoomNumber number,
                                     map::AreaWithDetails& area) {
  const std::int64_t base = area.area.rev;
  area_edits::RoomIndex index;
  std::size_t applied = replay_file(folding_path(area_file), base, area, index, &number);
  applied += replay_file(live_path(area_file), base, area, index, &number);
  applied += replay_text(waiting, base, area, index, &number);
  return applied;
}

// Only H records change the area's fields, but the other kinds also raise the revision and count.
// From revision 4, the lines "H 5 ..." and "R 6 ..." leave it at 6 with 2 applied; an H that does
// not parse does neither.
std::size_t AreaJournal::replay_head(const fs::path& area_file, map::Area& area) {
  const std::int64_t base = area.rev;
  std::size_t applied = 0;
  for (const fs::path& path : {folding_path(area_file), live_path(area_file)}) {
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rbe"), &std::fclose);
    if (!file) continue;
    char* buffer = nullptr;
    std::size_t capacity = 0;
    for (ssize_t n; (n = ::getline(&buffer, &capacity, file.get())) > 0;) {
      std::string_view text(buffer, static_cast<std::size_t>(n));
      if (text.back() != '\n') break;
      text.remove_suffix(1);
      const std::optional<Line> line = split_line(text);
      if (!line || line->rev <= base) continue;
      if (line->kind == 'H') {
        auto head = map::read_json_text<map::AreaWithDetails>(line->body);
        if (!head) continue;
        const map::AreaId id = area.id;
        area = std::move(head->area);
        area.id = id;
      }
      area.rev = std::max(area.rev, line->rev);
      ++applied;
    }
    std::free(buffer);
  }
  return applied;
}

std::size_t AreaJournal::replay_lines(std::string_view lines, map::AreaWithDetails& area) {
  area_edits::RoomIndex index;
  return replay_text(lines, area.area.rev, area, index, nullptr);
}

// Relies on the lines being in order of revision, for it stops at the first one above `rev`. Lines
// of revisions 3, 4 and 5 with `rev` 4 leave just the 5. A line that does not split also stops it
// and stays, with all that follows.
void AreaJournal::drop_through(std::string& lines, std::int64_t rev) {
  std::size_t at = 0;
  while (at < lines.size()) {
    const std::size_t end = lines.find('\n', at);
    if (end == std::string::npos) break;
    const std::optional<Line> line = split_line(std::string_view(lines).substr(at, end - at));
    if (!line || line->rev > rev) break;
    at = end + 1;
  }
  lines.erase(0, at);
}

Status AreaJournal::remove(const fs::path& area_file) {
  for (const fs::path& path : {folding_path(area_file), live_path(area_file)}) {
    std::error_code ec;
    fs::remove(path, ec);
    // A file already gone is fine; any other error ends the loop, leaving the files after it in
    // place.
    if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(error_from_code(ec));
  }
  return {};
}

// folding_bytes_ is worked out from area_file_, as the parameter has been moved from by then, so
// area_file_ has to be declared first. Nothing is opened here; append does that on first use.
AreaJournal::AreaJournal(fs::path area_file)
    : area_file_(std::move(area_file)), folding_bytes_(size_of(folding_path(area_file_))) {
  live_bytes_ = size_of(live_path(area_file_));
}

// Closing does not sync: records that have to survive a power loss need sync() first.
AreaJournal::~AreaJournal() {
  if (fd_ >= 0) ::close(fd_);
}

// A newline ends a record, so the JSON has to stay on one line, hence the compact layout here and
// in the other records.
Result<std::string> AreaJournal::room_record(std::int64_t rev, const map::RoomWithDetails& room) {
  auto json = map::write_json(room, map::JsonLayout::Compact);
  if (!json) return std::unexpected(std::move(json.error()));
  std::string line = fmt::format("R {} ", rev);
  line += *json;
  line += '\n';
  return line;
}

Result<std::string> AreaJournal::exit_record(std::int64_t rev, map::RoomNumber room, const map::Exit& exit) {
  auto json = map::write_json(exit, map::JsonLayout::Compact);
  if (!json) return std::unexpected(std::move(json.error()));
  std::string line = fmt::format("X {} {} ", rev, room);
  line += *json;
  line += '\n';
  return line;
}

std::string AreaJournal::dropped_room_record(std::int64_t rev, map::RoomNumber number) {
  return fmt::format("D {} {}\n", rev, number);
}

// Copies member by member to leave the rooms out. A member added to AreaWithDetails must be copied
// here too, or replaying an H record resets it to its default.
Result<std::string> AreaJournal::head_record(const map::AreaWithDetails& area) {
  map::AreaWithDetails head;
  head.area = area.area;
  head.content_hash = area.content_hash;
  head.properties = area.properties;
  head.labels = area.labels;
  head.shapes = area.shapes;
  head.linked_areas = area.linked_areas;
  auto json = map::write_json(head, map::JsonLayout::Compact);
  if (!json) return std::unexpected(std::move(json.error()));
  std::string line = fmt::format("H {} ", area.area.rev);
  line += *json;
  line += '\n';
  return line;
}

Status AreaJournal::open() {
  const fs::path path = live_path(area_file_);
  // Read access is for the search in whole_lines. O_APPEND puts each write at the current end, so
  // after a truncation the next record follows the last whole line.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd_ < 0) return std::unexpected(error_from_errno(errno));
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return std::unexpected(error_from_errno(errno));
  // A line the last process did not finish would swallow the next record.
  auto whole = whole_lines(fd_, static_cast<std::uint64_t>(st.st_size));
  if (!whole) return std::unexpected(std::move(whole.error()));
  if (*whole != static_cast<std::uint64_t>(st.st_size) && ::ftruncate(fd_, static_cast<off_t>(*whole)) != 0) {
    return std::unexpected(error_from_errno(errno));
  }
  live_bytes_ = *whole;
  return {};
}

// `lines` must be whole records, each with its newline. live_bytes_ is the length known to be
// good, and a failed write is cut back to it.
Status AreaJournal::append(std::string_view lines) {
  if (fd_ < 0) {
    if (auto opened = open(); !opened) {
      // open() can fail after the descriptor was obtained; it is dropped so that the next append
      // opens and checks the file again.
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
      return opened;
    }
  }
  if (auto written = write_all(fd_, lines); !written) {
    // A part written would glue itself to the next record.
    (void)::ftruncate(fd_, static_cast<off_t>(live_bytes_));
    return written;
  }
  live_bytes_ += lines.size();
  synced_ = false;
  return {};
}

Status AreaJournal::sync() {
  if (fd_ < 0 || synced_) return {};
  // On failure synced_ stays false, so a later call tries again.
  if (::fdatasync(fd_) != 0) return std::unexpected(error_from_errno(errno));
  synced_ = true;
  return {};
}

// The duplicate refers to the same open file, so it stays usable after begin_fold closes fd_. From
// here sync() counts the records as done, so the caller owes both the fdatasync and the close.
// When duplicating fails, synced_ stays false and sync() still has work to do.
int AreaJournal::take_sync_handle() {
  if (fd_ < 0 || synced_) return -1;
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd >= 0) synced_ = true;
  return fd;
}

Status AreaJournal::begin_fold() {
  // A folding file still present must not be renamed over, since its records would be lost; an
  // empty live journal has nothing to fold.
  if (folding_bytes_ > 0 || live_bytes_ == 0) return {};
  const fs::path live = live_path(area_file_);
  if (::rename(live.c_str(), folding_path(area_file_).c_str()) != 0) return std::unexpected(error_from_errno(errno));
  // The descriptor follows the renamed file, so it has to go, or new records would land in the
  // folding journal. Doing it after the rename leaves the journal usable if that fails.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  folding_bytes_ = live_bytes_;
  live_bytes_ = 0;
  synced_ = true;
  return {};
}

// To be called once the area file holds the folded records. Stopping between that save and this
// removal does no harm, as replay passes over revisions the area has.
void AreaJournal::end_fold() {
  std::error_code ec;
  fs::remove(folding_path(area_file_), ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    log()->warn("failed to remove folded local map journal {}: {}", display_path(folding_path(area_file_)),
                ec.message());
    // folding_bytes_ keeps its value, so begin_fold does nothing while the old file remains.
    return;
  }
  folding_bytes_ = 0;
}

}  // namespace korvel::backends
