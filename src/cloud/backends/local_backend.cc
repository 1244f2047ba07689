// The local back-end's folders and files: the scan, the held areas, reading
// and writing one area, the edit path, and the reads, import and deletion of
// whole areas.

#include "cloud/backends/local_backend.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/log.h"
#include "cloud/backends/area_head.h"
#include "cloud/backends/area_journal.h"
#include "cloud/backends/area_rooms.h"
#include "cloud/backends/map_files.h"

namespace korvel::backends {

namespace fs = std::filesystem;

namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_cloud::backends::local");
  return l;
}

std::string file_name(const boost::uuids::uuid& id) { return boost::uuids::to_string(id) + ".json"; }

// A file past this is read alone, after the others: two of the largest
// are never held as text at once.
constexpr std::uint64_t kReadAloneBytes = 64ull << 20;

template <class R>
struct Scanned {
  bool done = false;
  std::optional<R> record;
  std::string why;
  std::uint64_t size = 0;
  // Of an area's rooms in the file.
  std::shared_ptr<const RoomPlaces> places;
};

template <class R>
Scanned<R> scan_file(const fs::path& path) {
  Scanned<R> out;
  out.done = true;
  try {
    constexpr bool kArea = std::is_same_v<R, map::AreaWithDetails>;
    std::optional<FileStamp> before;
    if constexpr (kArea) before = stamp_of(path);
    auto text = read_file_if_exists(path, kMaxMapFileSize);
    if (!text || !*text) {
      out.why = text ? std::error_code(ENOENT, std::generic_category()).message() : text.error().full();
      log()->warn("failed to read local map file {}: {}", display_path(path), out.why);
      return out;
    }
    out.size = (*text)->size();
    std::vector<json::TextSpan> spans;
    Result<R> record = [&] {
      if constexpr (kArea) {
        return map::read_placed_area_text(**text, spans);
      } else {
        return map::read_json_text<R>(**text);
      }
    }();
    if constexpr (kArea) {
      if (record) out.places = room_places(path, before, out.size, *record, spans);
    }
    if (!record) {
      out.why = record.error().full();
      log()->warn("skipping unreadable local map file {}: {}", display_path(path), out.why);
      return out;
    }
    out.record = std::move(*record);
  } catch (const std::exception& e) {
    out.why = e.what();
    log()->warn("failed to read local map file {}: {}", display_path(path), out.why);
  }
  return out;
}

// Every file of `dir` with the extension "json" that reads as an R, in the
// order the folder lists them; `take` gets its path, record and size, and
// `refuse` each file that does not read, with the reason (an area's take
// gets its rooms' places too). A missing or
// unlistable folder has none. Files are read and parsed on a few threads
// at once; the answers still come in the folder's order. Files larger than
// `whole_up_to` are not read: `large` gets their paths and sizes first.
template <class R, class Take, class Refuse, class Large>
void scan_folder(const fs::path& dir, std::uint64_t whole_up_to, Take take, Refuse refuse, Large large) {
  std::vector<fs::path> paths;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    if (!has_json_extension(it->path())) continue;
    std::error_code size_ec;
    const auto size = fs::file_size(it->path(), size_ec);
    if (!size_ec && size > whole_up_to) {
      large(it->path(), size);
      continue;
    }
    paths.push_back(it->path());
  }
  std::vector<Scanned<R>> scanned(paths.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < paths.size();) {
      std::error_code size_ec;
      const auto size = fs::file_size(paths[i], size_ec);
      if (!size_ec && size > kReadAloneBytes) continue;
      scanned[i] = scan_file<R>(paths[i]);
    }
  };
  const unsigned helpers =
      std::min<std::size_t>({3, std::max(1u, std::thread::hardware_concurrency() / 2) - 1, paths.size() / 2});
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < helpers; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!scanned[i].done) scanned[i] = scan_file<R>(paths[i]);
    if (scanned[i].record) {
      take(paths[i], std::move(*scanned[i].record), scanned[i].size, std::move(scanned[i].places));
    } else {
      refuse(paths[i], scanned[i].why);
    }
    scanned[i] = Scanned<R>{};
  }
}

// "<name>.json.<1 to 8 hex digits>.tmp": what a whole file's write leaves
// until it is moved over the file.
bool is_map_temporary(std::string_view name) {
  if (!name.ends_with(".tmp")) return false;
  name.remove_suffix(4);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view hex = name.substr(dot + 1);
  if (hex.empty() || hex.size() > 8 || !std::ranges::all_of(hex, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
      })) {
    return false;
  }
  return name.substr(0, dot).ends_with(".json") && dot > 5;
}

// A temporary this old cannot be another process's write in progress.
constexpr std::time_t kLeftTemporaryAge = 60;

// Removes the temporaries in `dir`: all of them, or with `only_old` those
// past kLeftTemporaryAge.
void remove_temporaries(const fs::path& dir, bool only_old) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  const std::time_t now = std::time(nullptr);
  while (const dirent* e = ::readdir(d)) {
    if (!is_map_temporary(e->d_name)) continue;
    struct stat st{};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (only_old && now - st.st_mtime < kLeftTemporaryAge) continue;
    if (::unlinkat(::dirfd(d), e->d_name, 0) == 0) {
      log()->info("removed {}, left by a write that never finished", display_path(dir / e->d_name));
    }
  }
  ::closedir(d);
}

}  // namespace

void LocalBackend::lock_and_clean_folder() {
  const fs::path areas = root_ / "areas";
  if (folder_lock_ < 0) folder_lock_ = ::open(areas.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_lock_ < 0) return;  // no folder yet: nothing was left in it
  // Only a process alone with the folder knows that no temporary in it is
  // being written.
  const bool alone = ::flock(folder_lock_, LOCK_EX | LOCK_NB) == 0;
  remove_temporaries(areas, !alone);
  remove_temporaries(root_ / "atlases", !alone);
  (void)::flock(folder_lock_, LOCK_SH);
}

LocalBackend::LocalBackend(fs::path root)
    : root_(std::move(root)), writer_(boost::asio::make_strand(sync::blocking_pool().get_executor())) {}

struct LocalBackend::Gone {
  std::mutex mutex;
  std::condition_variable changed;
  bool gone = false;

  void set() {
    {
      const std::lock_guard lock(mutex);
      gone = true;
    }
    changed.notify_all();
  }
  bool is_set() {
    const std::lock_guard lock(mutex);
    return gone;
  }
  void wait() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return gone; });
  }
};

std::shared_ptr<LocalBackend> LocalBackend::shared_for(const fs::path& root) {
  struct Open {
    std::weak_ptr<LocalBackend> backend;
    std::shared_ptr<Gone> gone;
  };
  static std::mutex mutex;
  static std::map<fs::path, Open> open;
  std::error_code ec;
  fs::path key = fs::absolute(root, ec).lexically_normal();
  if (ec) key = root.lexically_normal();
  if (!key.has_filename()) key = key.parent_path();  // "a/b/" is "a/b"
  std::lock_guard lock(mutex);
  // A back-end that has expired may still be folding: its entry stays
  // until it is gone, for the next one to wait on.
  std::erase_if(open, [](auto& entry) { return entry.second.backend.expired() && entry.second.gone->is_set(); });
  Open& slot = open[key];
  if (auto backend = slot.backend.lock()) return backend;
  auto backend = std::make_shared<LocalBackend>(root);
  backend->after_ = std::move(slot.gone);
  backend->gone_ = std::make_shared<Gone>();
  slot = Open{backend, backend->gone_};
  return backend;
}

void LocalBackend::wait_for_the_one_before() {
  if (!after_) return;
  after_->wait();
  after_.reset();
}

void LocalBackend::note_gone() const {
  if (gone_) gone_->set();
}

fs::path LocalBackend::area_path(const fs::path& root, const AreaId& id) {
  return root / "areas" / file_name(id.value);
}

fs::path LocalBackend::atlas_path(const fs::path& root, const AtlasId& id) {
  return root / "atlases" / file_name(id.value);
}

boost::asio::awaitable<void> LocalBackend::ensure_loaded() {
  if (loaded_.load(std::memory_order_acquire)) co_return;
  // Any job waits for the scan; this one has nothing else to do.
  auto pending = on_writer([] { return CloudStatus{}; });
  (void)co_await std::move(pending);
}

void LocalBackend::load_if_needed() {
  if (loaded_.load(std::memory_order_acquire)) return;
  try {
    scan();
  } catch (const std::exception& e) {
    log()->warn("local map store scan failed: {}", e.what());
  }
  loaded_.store(true, std::memory_order_release);
}

void LocalBackend::scan() {
  wait_for_the_one_before();
  lock_and_clean_folder();
  std::unordered_map<AreaId, Held> areas;
  std::vector<MapFileNote> notes;
  const auto refuse = [&](const fs::path& path, const std::string& why) { notes.push_back(MapFileNote{path, why}); };
  // Where each id was read from, to name the file a second one loses to.
  std::unordered_map<AreaId, fs::path> read_from;
  const auto left_out = [&](const fs::path& path, const fs::path& kept) {
    const std::string why = fmt::format("its map id is already used by {}, which is loaded instead; left out",
                                        display_path(kept));
    log()->warn("local map file {}: {}", display_path(path), why);
    notes.push_back(MapFileNote{path, why});
  };
  // The slot the file at `path` fills for `id`, or none when another file
  // of that id wins: a file named after the id wins over others that hold
  // the same id; the one left out is named, not dropped without a word.
  const auto slot_for = [&](const fs::path& path, const AreaId& id, bool own) -> Held* {
    Held& slot = areas[id];
    if (slot.area && slot.own_file && !own) {
      left_out(path, read_from[id]);
      return nullptr;
    }
    if (slot.area) left_out(read_from[id], path);
    read_from[id] = path;
    return &slot;
  };
  // A large file is listed from its head: its rooms are read when the area
  // is, and the other areas are listed (and loaded) meanwhile.
  const auto large = [&](const fs::path& path, std::uint64_t size) {
    auto head = read_area_head(path);
    if (!head) {
      log()->warn("skipping unreadable local map file {}: {}", display_path(path), head.error().display());
      refuse(path, head.error().display());
      return;
    }
    const AreaId id = head->id;
    const bool own = path.filename() == file_name(id.value);
    Held* slot = slot_for(path, id, own);
    if (slot == nullptr) return;
    if (own) {
      AreaJournal::replay_head(path, *head);
      file_bytes_[id] = size;
    }
    auto header = std::make_shared<map::AreaWithDetails>();
    header->area = std::move(*head);
    *slot = Held{std::move(header), own};
    slot->whole = false;
    slot->bytes = size;
  };
  scan_folder<map::AreaWithDetails>(
      root_ / "areas", kListByHeadBytes,
      [&](const fs::path& path, map::AreaWithDetails area, std::uint64_t size,
          std::shared_ptr<const RoomPlaces> places) {
        const AreaId id = area.area.id;
        const bool own = path.filename() == file_name(id.value);
        Held* slot = slot_for(path, id, own);
        if (slot == nullptr) return;
        if (own) {
          AreaJournal::replay(path, area);
          file_bytes_[id] = size;
          places_.insert_or_assign(id, std::move(places));
        }
        if (const std::size_t merged = area_edits::merge_repeated_rooms(area); merged > 0) {
          log()->warn("local map file {} repeats room numbers: {} rooms merged into the first of their number",
                      display_path(path), merged);
          notes.push_back(MapFileNote{path, area.area.name, merged});
        }
        *slot = Held{std::make_shared<map::AreaWithDetails>(std::move(area)), own};
        slot->bytes = size;
      },
      refuse, large);
  std::unordered_map<AtlasId, map::Atlas> atlases;
  scan_folder<map::Atlas>(
      root_ / "atlases", kMaxMapFileSize,
      [&](const fs::path&, map::Atlas atlas, std::uint64_t, const std::shared_ptr<const RoomPlaces>&) {
        const AtlasId id = atlas.id;
        atlases.insert_or_assign(id, std::move(atlas));
      },
      // An atlas that does not read is logged; its areas stay listed.
      [](const fs::path&, const std::string&) {}, [](const fs::path&, std::uint64_t) {});
  {
    std::unique_lock lock(areas_mutex_);
    areas_ = std::move(areas);
  }
  {
    std::unique_lock lock(atlases_mutex_);
    atlases_ = std::move(atlases);
  }
  std::lock_guard lock(problem_mutex_);
  notes_ = std::move(notes);
}

std::optional<std::uint64_t> LocalBackend::area_size(const AreaId& id) const {
  std::shared_lock lock(areas_mutex_);
  const auto it = areas_.find(id);
  if (it == areas_.end() || it->second.bytes == 0) return std::nullopt;
  return it->second.bytes;
}

std::vector<MapFileNote> LocalBackend::map_file_notes() const {
  std::lock_guard lock(problem_mutex_);
  return notes_;
}

std::optional<std::string> LocalBackend::last_problem() const {
  std::lock_guard lock(problem_mutex_);
  return problem_;
}

std::optional<std::string> LocalBackend::write_problem() const {
  std::lock_guard lock(problem_mutex_);
  const std::uint64_t held = unkept_count_.load(std::memory_order_acquire);
  if (!problem_ || held == 0) return problem_;
  return fmt::format("{}; {} map edit{} held in memory until {} can be written", *problem_, held,
                     held == 1 ? " is" : "s are", held == 1 ? "it" : "they");
}

void LocalBackend::note_problem(const fs::path& path, const std::string& what) {
  log()->warn("{}", what);
  std::lock_guard lock(problem_mutex_);
  problem_ = what;
  problem_path_ = path;
}

void LocalBackend::clear_problem(const fs::path& path) {
  std::lock_guard lock(problem_mutex_);
  if (!problem_ || path != problem_path_) return;
  problem_.reset();
}

LocalBackend::AreaPtr LocalBackend::held(const AreaId& id) const {
  std::shared_lock lock(areas_mutex_);
  const auto it = areas_.find(id);
  if (it == areas_.end() || !it->second.own_file || !it->second.whole) return nullptr;
  return it->second.area;
}

CloudResult<std::shared_ptr<map::AreaWithDetails>> LocalBackend::read_area(const AreaId& id) const {
  const fs::path path = area_path(root_, id);
  auto read = read_placed_area(path, kMaxMapFileSize);
  if (!read) {
    places_.erase(id);
    return read.error();
  }
  places_.insert_or_assign(id, std::move(read->places));
  map::AreaWithDetails& area = read->area;
  AreaJournal::replay(path, area);
  area_edits::merge_repeated_rooms(area);
  return std::make_shared<map::AreaWithDetails>(std::move(area));
}

CloudResult<std::shared_ptr<map::AreaWithDetails>> LocalBackend::read_held_area(const AreaId& id) const {
  auto read = read_area(id);
  if (!read) return read;
  if (const auto waiting = waiting_.find(id); waiting != waiting_.end()) {
    AreaJournal::replay_lines(waiting->second, **read);
  }
  return read;
}

CloudResult<LocalBackend::AreaPtr> LocalBackend::current(const AreaId& id) const {
  if (AreaPtr area = held(id)) return area;
  // Written after the scan, found then only under another name, or held as
  // its header and some of its rooms.
  auto read = read_held_area(id);
  if (!read) return read.error();
  return AreaPtr(std::move(*read));
}

CloudStatus LocalBackend::store(std::shared_ptr<map::AreaWithDetails> area) {
  const AreaId id = area->area.id;
  const fs::path path = area_path(root_, id);
  std::vector<json::TextSpan> spans;
  auto written = write_placed_area_file(path, *area, map::JsonLayout::Pretty, spans);
  if (!written) {
    note_problem(path,
                 fmt::format("failed to write local map file {}: {}", display_path(path), written.error().display()));
    return written.error();
  }
  // The file holds everything its journal did, and what waited for it.
  journals_.erase(id);
  waiting_.erase(id);
  if (unkept_.erase(id) > 0) note_unkept();
  if (auto removed = AreaJournal::remove(path); !removed) {
    note_problem(path, fmt::format("failed to remove the journal of local map file {}: {}", display_path(path),
                                   removed.error().full()));
  }
  file_bytes_[id] = *written;
  places_.insert_or_assign(id, room_places(path, stamp_of(path), *written, *area, spans));
  clear_problem(path);
  std::unique_lock lock(areas_mutex_);
  areas_.insert_or_assign(id, Held{std::move(area), true});
  return {};
}

Pending<void> LocalBackend::mutate_area(AreaId id, Touch touch, PlainEdit edit) {
  auto pending =
      mutate_rooms(id, touch, [edit = std::move(edit)](map::AreaWithDetails& area, area_edits::RoomIndex& index) {
        index.forget();
        return edit(area);
      });
  co_return co_await std::move(pending);
}

Pending<void> LocalBackend::mutate_rooms(AreaId id, Touch touch, Edit edit) {
  if (std::optional<CloudStatus> done = edit_in_run(id, touch, edit)) co_return std::move(*done);
  auto pending = on_writer([this, id, touch, edit = std::move(edit)] { return mutate(id, touch, edit); });
  co_return co_await std::move(pending);
}

Pending<std::vector<map::Area>> LocalBackend::list_areas() {
  co_await ensure_loaded();
  std::vector<map::Area> out;
  std::shared_lock lock(areas_mutex_);
  out.reserve(areas_.size());
  for (const auto& [id, held] : areas_) out.push_back(held.area->area);
  lock.unlock();
  co_return out;
}

Pending<map::AreaWithDetails> LocalBackend::get_area(AreaId id) {
  co_await ensure_loaded();
  {
    std::unique_lock lock(areas_mutex_);
    const auto it = areas_.find(id);
    if (it != areas_.end() && it->second.own_file && it->second.whole && !it->second.edited &&
        it->second.area.use_count() == 1) {
      map::AreaWithDetails out = std::move(*it->second.area);
      auto header = std::make_shared<map::AreaWithDetails>();
      header->area = out.area;
      const std::uint64_t bytes = it->second.bytes;
      it->second = Held{std::move(header), true};
      it->second.whole = false;
      it->second.bytes = bytes;
      co_return out;
    }
  }
  if (AreaPtr area = held(id)) co_return map::AreaWithDetails(*area);
  auto pending = on_writer([this, id] { return current(id); });
  CloudResult<AreaPtr> read = co_await std::move(pending);
  if (!read) co_return read.error();
  co_return map::AreaWithDetails(**read);
}

Pending<void> LocalBackend::import_local_area(map::AreaWithDetails area) {
  area_edits::merge_repeated_rooms(area);
  auto record = std::make_shared<map::AreaWithDetails>(std::move(area));
  auto pending = on_writer([this, record = std::move(record)]() mutable -> CloudStatus {
    const AreaId id = record->area.id;
    const fs::path path = area_path(root_, id);
    std::error_code ec;
    if (fs::exists(AreaJournal::live_path(path), ec) || fs::exists(AreaJournal::folding_path(path), ec)) {
      // Until the new file is down the old one must stand whole, journal
      // and all: a crash in between may not replay the old journal over
      // the new area.
      if (auto before = current(id)) {
        if (auto folded = store(std::const_pointer_cast<map::AreaWithDetails>(*before)); !folded) return folded;
      }
    }
    if (!held(id)) {
      auto kept = keep_unloadable_file(
          path, [](std::string_view text) { return map::read_json_text<map::AreaWithDetails>(text).has_value(); });
      if (!kept) return CloudError::from_file(kept.error());
      if (*kept) log()->warn("kept unreadable local map file {} as {}", display_path(path), display_path(**kept));
    }
    return store(std::move(record));
  });
  co_return co_await std::move(pending);
}

Pending<void> LocalBackend::delete_area(AreaId id) {
  auto pending = on_writer([this, id]() -> CloudStatus {
    const fs::path path = area_path(root_, id);
    if (auto removed = remove_map_file(path); !removed) return removed;
    journals_.erase(id);
    waiting_.erase(id);
    if (unkept_.erase(id) > 0) note_unkept();
    file_bytes_.erase(id);
    places_.erase(id);
    if (auto removed = AreaJournal::remove(path); !removed) return CloudError::from_file(removed.error());
    std::unique_lock lock(areas_mutex_);
    areas_.erase(id);
    return {};
  });
  co_return co_await std::move(pending);
}

}  // namespace korvel::backends
