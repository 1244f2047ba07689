/*
 * Holds map areas in memory behind the backend's coroutine interface and writes down each
 * operation, so that a test can see what was asked and decide how it goes. An operation first goes
 * through enter(), which records it, parks it while its name is held, and then returns the failure
 * set for it, if there is one. Only after that does it touch the stored areas, mostly through
 * edit_area(), which raises the revision when the edit succeeds. One mutex guards the areas, the
 * log and the switches; it is never kept across a suspension, so a test thread can change things
 * while calls are parked.
 */
#include "support/recording_map_backend.h"

#include <algorithm>

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

namespace korvel::test {

namespace {

CloudError no_area() { return CloudError::NotFoundOrNoAccess{}; }

std::string key_text(const RoomKey& room) { return fmt::format("{} {}", room.area_id.to_string(), room.room_number); }

// Replaces the value of the first property with this name and leaves its other fields alone, or
// appends a new property.
void set_property(std::vector<map::Property>& properties, std::string name, std::string value) {
  const auto it = std::ranges::find(properties, name, &map::Property::name);
  if (it != properties.end()) {
    it->value = std::move(value);
  } else {
    properties.push_back(map::Property{std::move(name), std::move(value), false});
  }
}

}  // namespace

// An area put again under the same id keeps its place in the listing order. Its room index is
// dropped, since the new rooms may sit at other positions.
void RecordingMapBackend::put_area(map::AreaWithDetails area) {
  std::lock_guard lock(mutex_);
  const AreaId id = area.area.id;
  if (!areas_.contains(id)) order_.push_back(id);
  areas_.insert_or_assign(id, std::move(area));
  first_rooms_.erase(id);
}

// The three containers are cleared together, because the listings look up each id of `order_` with
// at(), which throws for an id without an area.
void RecordingMapBackend::drop_area(const AreaId& area) {
  std::lock_guard lock(mutex_);
  areas_.erase(area);
  first_rooms_.erase(area);
  std::erase(order_, area);
}

// Finds a room through an index from room number to position that is brought up to date on demand:
// only rooms appended since the last call are read. When a number occurs twice the first room
// wins, as try_emplace keeps the earlier position. Returns null for an unknown number. The caller
// holds the mutex, and the pointer is good only until the room list changes.
map::RoomWithDetails* RecordingMapBackend::room_of(const AreaId& id, map::AreaWithDetails& area,
                                                   map::RoomNumber number) {
  FirstRooms& first = first_rooms_[id];
  // Fewer rooms than were indexed means some were removed, so the positions cannot be relied on
  // and the index starts over.
  if (first.seen > area.rooms.size()) first = FirstRooms{};
  for (; first.seen < area.rooms.size(); ++first.seen) first.at.try_emplace(area.rooms[first.seen].room_number, first.seen);
  const auto it = first.at.find(number);
  return it == first.at.end() ? nullptr : &area.rooms[it->second];
}

// Hands out a copy, so the caller can read it without the lock while later edits go on.
std::optional<map::AreaWithDetails> RecordingMapBackend::stored(const AreaId& area) const {
  std::lock_guard lock(mutex_);
  const auto it = areas_.find(area);
  if (it == areas_.end()) return std::nullopt;
  return it->second;
}

void RecordingMapBackend::set_supports_sync(bool on) {
  std::lock_guard lock(mutex_);
  supports_sync_ = on;
}

void RecordingMapBackend::set_auth_generation(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  auth_generation_ = generation;
}

void RecordingMapBackend::set_ephemeral(backends::AreaIdSet areas) {
  std::lock_guard lock(mutex_);
  ephemeral_ = std::move(areas);
}

void RecordingMapBackend::set_local(backends::AreaIdSet areas) {
  std::lock_guard lock(mutex_);
  local_ = std::move(areas);
}

void RecordingMapBackend::set_write_problem(std::optional<std::string> problem) {
  std::lock_guard lock(mutex_);
  write_problem_ = std::move(problem);
}

std::optional<std::string> RecordingMapBackend::write_problem() const {
  std::lock_guard lock(mutex_);
  return write_problem_;
}

void RecordingMapBackend::set_listing(bool on) {
  std::lock_guard lock(mutex_);
  listing_ = on;
}

// The key is an operation name, or a whole recorded line to fail just the call with those
// arguments. The failure stays until stop_failing() gets the same key, and a second call with that
// key replaces the error.
void RecordingMapBackend::fail(std::string operation, CloudError error) {
  std::lock_guard lock(mutex_);
  failures_.insert_or_assign(std::move(operation), std::move(error));
}

void RecordingMapBackend::stop_failing(const std::string& operation) {
  std::lock_guard lock(mutex_);
  failures_.erase(operation);
}

// Affects calls that enter from now on; a call already past its check is not stopped.
void RecordingMapBackend::hold(std::string operation) {
  std::lock_guard lock(mutex_);
  held_.insert(std::move(operation));
}

// Lets the parked calls go on and stops parking new ones. Both happen under one lock, so no call
// can park itself after the timers were taken out and be left behind.
void RecordingMapBackend::release(const std::string& operation) {
  std::vector<std::shared_ptr<boost::asio::steady_timer>> parked;
  {
    std::lock_guard lock(mutex_);
    held_.erase(operation);
    if (const auto it = parked_.find(operation); it != parked_.end()) parked = std::exchange(it->second, {});
  }
  // Cancelling is posted to the timer's own executor instead of being done on this thread, because
  // a timer must not be used from two threads at once. Where that executor runs one handler at a
  // time, the cancel also comes after the call has begun to wait, and is not lost.
  for (auto& timer : parked) boost::asio::post(timer->get_executor(), [timer] { timer->cancel(); });
}

// Works on a copy of the names, as release() takes the mutex itself and erases from the set.
void RecordingMapBackend::release_all() {
  std::vector<std::string> held;
  {
    std::lock_guard lock(mutex_);
    held.assign(held_.begin(), held_.end());
  }
  for (const auto& operation : held) release(operation);
}

std::vector<std::string> RecordingMapBackend::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Counts by whole operation name, optionally followed by arguments: "delete_room" matches
// "delete_room" and "delete_room 1", but not "delete_room_property 1". Arguments can be given too,
// up to a space or the end of the line.
std::size_t RecordingMapBackend::count(std::string_view operation) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::ranges::count_if(calls_, [&](const std::string& line) {
    return line.starts_with(operation) && (line.size() == operation.size() || line[operation.size()] == ' ');
  }));
}

// Blocks the calling thread, so it must not be called on the thread that runs the operations, or
// the awaited call could never arrive.
bool RecordingMapBackend::wait_for(std::string_view operation, std::size_t calls,
                                   std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Counted under the lock the call is recorded under: a call that lands
  // between a count and the wait would otherwise go unseen until the
  // deadline.
  std::unique_lock lock(mutex_);
  // Gives the outcome of the last check, so a call that arrives right at the deadline still
  // counts. Calls recorded before the wait began count as well.
  return arrived_.wait_until(lock, deadline, [&] {
    return std::ranges::count_if(calls_, [&](const std::string& line) {
             return line.starts_with(operation) && (line.size() == operation.size() || line[operation.size()] == ' ');
           }) >= static_cast<std::ptrdiff_t>(calls);
  });
}

// The common first step of the operations. An empty result means go ahead; otherwise the caller
// returns the error and leaves the areas untouched. The call is in the log in both cases.
boost::asio::awaitable<std::optional<CloudError>> RecordingMapBackend::enter(std::string operation,
                                                                             std::string line) {
  const auto executor = co_await boost::asio::this_coro::executor;
  std::shared_ptr<boost::asio::steady_timer> timer;
  {
    std::lock_guard lock(mutex_);
    line = line.empty() ? operation : operation + " " + line;
    calls_.push_back(line);
    // The check and the parking share the lock with release(), so a call either sees the hold
    // lifted or is in the list that release() takes.
    if (held_.contains(operation)) {
      // The timer has no real deadline; it ends when release() cancels it. The error code from
      // that cancel is expected and dropped, where a plain await would throw.
      timer = std::make_shared<boost::asio::steady_timer>(executor, boost::asio::steady_timer::time_point::max());
      parked_[operation].push_back(timer);
    }
  }
  arrived_.notify_all();
  if (timer) {
    boost::system::error_code ec;
    co_await timer->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  }
  // Failures are looked up after the wait, so a test can hold a call, decide that it fails, and
  // then release it.
  std::lock_guard lock(mutex_);
  // The full line is tried before the bare name, so an error set for one area or room wins over
  // the one set for the whole operation.
  for (const std::string& key : {line, operation}) {
    if (const auto it = failures_.find(key); it != failures_.end()) co_return it->second;
  }
  co_return std::nullopt;
}

// Runs one edit on a stored area under the mutex, so the edit must not call a method that takes
// the lock itself. A missing area gives an error without running the edit, and an edit that fails
// leaves the revision as it was.
template <class Edit>
CloudStatus RecordingMapBackend::edit_area(const AreaId& id, Edit&& edit) {
  std::lock_guard lock(mutex_);
  const auto it = areas_.find(id);
  if (it == areas_.end()) return no_area();
  CloudStatus done = edit(it->second);
  if (done) ++it->second.area.rev;
  return done;
}

// Makes ids that are easy to spot and the same in each run: the first byte is 0xee and the last
// four hold a counter, highest byte first. The first id ends in 00 00 00 01 and the 258th in 00 00
// 01 02. Callers hold the mutex.
Uuid RecordingMapBackend::next_id() {
  Uuid id{};
  id.data[0] = 0xee;
  const std::uint32_t n = ++next_id_;
  for (int i = 0; i < 4; ++i) id.data[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
  return id;
}

backends::AreaSource RecordingMapBackend::last_area_source(const AreaId& /*id*/) const {
  return backends::AreaSource::Remote;
}

Pending<std::optional<backends::SyncRows>> RecordingMapBackend::sync_state() {
  if (auto failed = co_await enter("sync_state", "")) co_return *failed;
  std::lock_guard lock(mutex_);
  // With listing off the answer is a success without rows, which is not the same as an empty list
  // from a backend that has no areas.
  if (!listing_) co_return std::optional<backends::SyncRows>{};
  backends::SyncRows rows;
  for (const AreaId& id : order_) {
    const map::Area& a = areas_.at(id).area;
    // An area without access data gets the legacy fingerprint, so that each row has one.
    rows.push_back(map::SyncRow{id, a.rev, a.access ? a.access->fingerprint() : std::string(map::kLegacyFingerprint)});
  }
  co_return rows;
}

std::uint64_t RecordingMapBackend::auth_generation() const {
  std::lock_guard lock(mutex_);
  return auth_generation_;
}

// Only recorded: the stored area stays, and an error set for this operation is ignored. It can
// still be held.
boost::asio::awaitable<void> RecordingMapBackend::purge_area(AreaId id) {
  (void)co_await enter("purge_area", id.to_string());
}

// Records how many rows came, not which ones.
boost::asio::awaitable<void> RecordingMapBackend::note_sync_rows(backends::SyncRows rows) {
  (void)co_await enter("note_sync_rows", std::to_string(rows.size()));
}

bool RecordingMapBackend::supports_sync() const {
  std::lock_guard lock(mutex_);
  return supports_sync_;
}

backends::AreaIdSet RecordingMapBackend::ephemeral_area_ids() const {
  std::lock_guard lock(mutex_);
  return ephemeral_;
}

backends::AreaIdSet RecordingMapBackend::local_area_ids() const {
  std::lock_guard lock(mutex_);
  return local_;
}

Pending<map::Atlas> RecordingMapBackend::create_atlas_in(std::string name, bool local) {
  if (auto failed = co_await enter("create_atlas_in", fmt::format("{} {}", name, local))) co_return *failed;
  std::lock_guard lock(mutex_);
  // The atlas exists in this answer alone; nothing is stored, so areas may name an atlas id that
  // was never created.
  co_return map::Atlas{map::AtlasId{next_id()}, std::nullopt, std::move(name), {}};
}

Pending<map::Area> RecordingMapBackend::create_area(backends::CreateAreaRequest request) {
  const std::string atlas = request.atlas_id ? request.atlas_id->to_string() : "none";
  if (auto failed = co_await enter("create_area", fmt::format("{} {} {}", request.name, atlas, request.ephemeral))) {
    co_return *failed;
  }
  map::AreaWithDetails doc;
  {
    // The lock covers just the new id, because put_area() below takes the mutex again.
    std::lock_guard lock(mutex_);
    doc.area.id = AreaId{next_id()};
  }
  doc.area.name = std::move(request.name);
  doc.area.atlas_id = request.atlas_id;
  doc.area.rev = 1;
  // Stored as a copy, since the answer is read from `doc` afterwards.
  put_area(doc);
  co_return doc.area;
}

Pending<std::vector<map::Area>> RecordingMapBackend::list_areas() {
  if (auto failed = co_await enter("list_areas", "")) co_return *failed;
  std::lock_guard lock(mutex_);
  std::vector<map::Area> out;
  // In the order the areas were first put, not in the order of their ids.
  for (const AreaId& id : order_) out.push_back(areas_.at(id).area);
  co_return out;
}

Pending<map::AreaWithDetails> RecordingMapBackend::get_area(AreaId id) {
  // The copy is taken before the call can be parked. An edit made while it is held is therefore
  // missing from the answer, as with a reply that was read early and arrives late. A set failure
  // still comes before the error for an unknown area.
  std::optional<map::AreaWithDetails> copy = stored(id);
  if (auto failed = co_await enter("get_area", id.to_string())) co_return *failed;
  if (!copy) co_return no_area();
  co_return std::move(*copy);
}

Pending<void> RecordingMapBackend::update_area(AreaId id, backends::AreaUpdates updates) {
  if (auto failed = co_await enter("update_area", id.to_string())) co_return *failed;
  // A field that is not set in the updates stays as it is. The revision goes up even when nothing
  // is set.
  co_return edit_area(id, [&](map::AreaWithDetails& a) {
    if (updates.name) a.area.name = *updates.name;
    if (updates.atlas_id) a.area.atlas_id = *updates.atlas_id;
    return CloudStatus{};
  });
}

// Deleting an area that is not there succeeds too.
Pending<void> RecordingMapBackend::delete_area(AreaId id) {
  if (auto failed = co_await enter("delete_area", id.to_string())) co_return *failed;
  drop_area(id);
  co_return CloudStatus{};
}

Pending<void> RecordingMapBackend::set_area_property(AreaId id, std::string name, std::string value) {
  if (auto failed = co_await enter("set_area_property", id.to_string() + " " + name)) co_return *failed;
  co_return edit_area(id, [&](map::AreaWithDetails& a) {
    set_property(a.properties, std::move(name), std::move(value));
    return CloudStatus{};
  });
}

Pending<void> RecordingMapBackend::delete_area_property(AreaId id, std::string name) {
  if (auto failed = co_await enter("delete_area_property", id.to_string() + " " + name)) co_return *failed;
  co_return edit_area(id, [&](map::AreaWithDetails& a) {
    // Removing a name that is not there is a success and still raises the revision, as with the
    // other deletions that go through edit_area().
    std::erase_if(a.properties, [&](const map::Property& p) { return p.name == name; });
    return CloudStatus{};
  });
}

// Creates the room when the number is new, unlike the property, tag and exit calls, which answer
// RoomNotFound. Only the area itself must exist.
Pending<map::Room> RecordingMapBackend::update_room(RoomKey room, map::RoomUpdates updates) {
  if (auto failed = co_await enter("update_room", key_text(room))) co_return *failed;
  map::Room answer;
  const CloudStatus done = edit_area(room.area_id, [&](map::AreaWithDetails& a) {
    map::RoomWithDetails* r = room_of(room.area_id, a, room.room_number);
    if (r == nullptr) {
      // The room is appended, so the index in room_of() picks it up on its next call without a
      // rebuild.
      a.rooms.push_back(map::RoomWithDetails{});
      r = &a.rooms.back();
      r->room_number = room.room_number;
    }
    updates.apply_to(*r);
    // Filled in while the lock is still held, so the answer shows the room as this update left it
    // and not a later change.
    answer = map::Room{room.area_id, r->room_number, r->title, r->description, r->level, r->x, r->y, r->color,
                       {}, r->is_secret, r->external_id};
    return CloudStatus{};
  });
  if (!done) co_return done.error();
  co_return answer;
}

Pending<void> RecordingMapBackend::delete_room(RoomKey room) {
  if (auto failed = co_await enter("delete_room", key_text(room))) co_return *failed;
  co_return edit_area(room.area_id, [&](map::AreaWithDetails& a) {
    std::erase_if(a.rooms, [&](const map::RoomWithDetails& r) { return r.room_number == room.room_number; });
    // Erasing shifts the rooms behind it. The size check in room_of() would miss that if another
    // room were added before the next lookup, so the index is dropped here.
    first_rooms_.erase(room.area_id);
    return CloudStatus{};
  });
}

Pending<void> RecordingMapBackend::set_room_property(RoomKey room, std::string name, std::string value) {
  if (auto failed = co_await enter("set_room_property", key_text(room) + " " + name)) co_return *failed;
  co_return edit_area(room.area_id, [&](map::AreaWithDetails& a) -> CloudStatus {
    map::RoomWithDetails* r = room_of(room.area_id, a, room.room_number);
    if (r == nullptr) return CloudError::RoomNotFound{room.area_id, room.room_number};
    set_property(r->properties, std::move(name), std::move(value));
    return CloudStatus{};
  });
}

Pending<void> RecordingMapBackend::delete_room_property(RoomKey room, std::string name) {
  if (auto failed = co_await enter("delete_room_property", key_text(room) + " " + name)) co_return *failed;
  co_return edit_area(room.area_id, [&](map::AreaWithDetails& a) -> CloudStatus {
    map::RoomWithDetails* r = room_of(room.area_id, a, room.room_number);
    if (r == nullptr) return CloudError::RoomNotFound{room.area_id, room.room_number};
    std::erase_if(r->properties, [&](const map::Property& p) { return p.name == name; });
    return CloudStatus{};
  });
}

Pending<void> RecordingMapBackend::add_room_tag(RoomKey room, std::string tag) {
  if (auto failed = co_await enter("add_room_tag", key_text(room) + " " + tag)) co_return *failed;
  co_return edit_area(room.area_id, [&](map::AreaWithDetails& a) -> CloudStatus {
    map::RoomWithDetails* r = room_of(room.area_id, a, room.room_number);
    if (r == nullptr) return CloudError::RoomNotFound{room.area_id, room.room_number};
    r->tags.insert(std::move(tag));
    return CloudStatus{};
  });
}

Pending<void> RecordingMapBackend::remove_room_tag(RoomKey room, std::string tag) {
  if (auto failed = co_await enter("remove_room_tag", key_text(room) + " " + tag)) co_return *failed;
  co_return edit_area(room.area_id, [&](map::AreaWithDetails& a) -> CloudStatus {
    map::RoomWithDetails* r = room_of(room.area_id, a, room.room_number);
    if (r == nullptr) return CloudError::RoomNotFound{room.area_id, room.room_number};
    r->tags.erase(tag);
    return CloudStatus{};
  });
}

// The exit is built and stored in one edit, and the same values are returned. The target is not
// looked up, so an exit may lead to an area or room that is not stored.
Pending<map::Exit> RecordingMapBackend::create_room_exit(RoomKey room, map::ExitArgs args) {
  if (auto failed = co_await enter("create_room_exit", key_text(room))) co_return *failed;
  map::Exit exit;
  const CloudStatus done = edit_area(room.area_id, [&](map::AreaWithDetails& a) -> CloudStatus {
    map::RoomWithDetails* r = room_of(room.area_id, a, room.room_number);
    if (r == nullptr) return CloudError::RoomNotFound{room.area_id, room.room_number};
    exit.id = next_id();
    exit.from_direction = args.from_direction;
    exit.to_area_id = args.to_area_id;
    exit.to_room_number = args.to_room_number;
    exit.to_direction = args.to_direction;
    // Optional arguments that are left out become an empty path and command, the normal style and
    // not secret.
    exit.path = args.path.value_or("");
    exit.is_hidden = args.is_hidden;
    exit.is_closed = args.is_closed;
    exit.is_locked = args.is_locked;
    exit.weight = args.weight;
    exit.command = args.command.value_or("");
    exit.style = args.style.value_or(map::ExitStyle::Normal);
    exit.is_secret = args.is_secret.value_or(false);
    r->exits.push_back(exit);
    return CloudStatus{};
  });
  if (!done) co_return done.error();
  co_return exit;
}

Pending<void> RecordingMapBackend::update_exit(AreaId area, Uuid exit, map::ExitUpdates updates) {
  if (auto failed = co_await enter("update_exit", area.to_string())) co_return *failed;
  // Exits are addressed by area and id without a room, so the rooms are searched in turn and the
  // first match is changed.
  co_return edit_area(area, [&](map::AreaWithDetails& a) -> CloudStatus {
    for (map::RoomWithDetails& r : a.rooms) {
      for (map::Exit& e : r.exits) {
        if (e.id == exit) {
          updates.apply_to(e);
          return CloudStatus{};
        }
      }
    }
    return CloudError::ExitNotFound{exit};
  });
}

Pending<void> RecordingMapBackend::delete_exit(AreaId area, Uuid exit) {
  if (auto failed = co_await enter("delete_exit", area.to_string())) co_return *failed;
  co_return edit_area(area, [&](map::AreaWithDetails& a) {
    // Goes through all rooms for the same reason as update_exit(), but an unknown id is no error
    // here.
    for (map::RoomWithDetails& r : a.rooms) std::erase_if(r.exits, [&](const map::Exit& e) { return e.id == exit; });
    return CloudStatus{};
  });
}

Pending<map::Label> RecordingMapBackend::create_label(AreaId area, map::LabelArgs args) {
  if (auto failed = co_await enter("create_label", area.to_string())) co_return *failed;
  map::Label label;
  const CloudStatus done = edit_area(area, [&](map::AreaWithDetails& a) {
    // The values are given by position, so their order must follow the members of map::Label.
    label = map::Label{next_id(),     args.level,           args.x,
                       args.y,        args.width,           args.height,
                       args.horizontal_alignment, args.vertical_alignment, args.text,
                       args.color,    args.background_color.value_or(""), args.font_size,
                       args.font_weight, args.is_secret.value_or(false)};
    a.labels.push_back(label);
    return CloudStatus{};
  });
  if (!done) co_return done.error();
  co_return label;
}

Pending<void> RecordingMapBackend::update_label(AreaId area, Uuid label, map::LabelUpdates updates) {
  if (auto failed = co_await enter("update_label", area.to_string())) co_return *failed;
  co_return edit_area(area, [&](map::AreaWithDetails& a) -> CloudStatus {
    // An unknown label is an error and leaves the revision alone, while deleting one that is
    // unknown succeeds.
    const auto it = std::ranges::find(a.labels, label, &map::Label::id);
    if (it == a.labels.end()) return CloudError::LabelNotFound{label};
    *it = updates.apply(*it);
    return CloudStatus{};
  });
}

Pending<void> RecordingMapBackend::delete_label(AreaId area, Uuid label) {
  if (auto failed = co_await enter("delete_label", area.to_string())) co_return *failed;
  co_return edit_area(area, [&](map::AreaWithDetails& a) {
    std::erase_if(a.labels, [&](const map::Label& l) { return l.id == label; });
    return CloudStatus{};
  });
}

Pending<map::Shape> RecordingMapBackend::create_shape(AreaId area, map::ShapeArgs args) {
  if (auto failed = co_await enter("create_shape", area.to_string())) co_return *failed;
  map::Shape shape;
  const CloudStatus done = edit_area(area, [&](map::AreaWithDetails& a) {
    shape.id = next_id();
    shape.level = args.level;
    shape.x = args.x;
    shape.y = args.y;
    shape.width = args.width;
    shape.height = args.height;
    // Both colours are passed on as given, while the stroke width falls back to 1 when it is left
    // out.
    shape.background_color = args.background_color;
    shape.stroke_color = args.stroke_color;
    shape.shape_type = args.shape_type;
    shape.border_radius = args.border_radius;
    shape.stroke_width = args.stroke_width.value_or(1.0F);
    shape.is_secret = args.is_secret.value_or(false);
    a.shapes.push_back(shape);
    return CloudStatus{};
  });
  if (!done) co_return done.error();
  co_return shape;
}

Pending<void> RecordingMapBackend::update_shape(AreaId area, Uuid shape, map::ShapeUpdates updates) {
  if (auto failed = co_await enter("update_shape", area.to_string())) co_return *failed;
  co_return edit_area(area, [&](map::AreaWithDetails& a) -> CloudStatus {
    // Follows update_label(): the stored shape is replaced by what the updates make of it, in the
    // same place in the list.
    const auto it = std::ranges::find(a.shapes, shape, &map::Shape::id);
    if (it == a.shapes.end()) return CloudError::ShapeNotFound{shape};
    *it = updates.apply(*it);
    return CloudStatus{};
  });
}

Pending<void> RecordingMapBackend::delete_shape(AreaId area, Uuid shape) {
  if (auto failed = co_await enter("delete_shape", area.to_string())) co_return *failed;
  co_return edit_area(area, [&](map::AreaWithDetails& a) {
    std::erase_if(a.shapes, [&](const map::Shape& s) { return s.id == shape; });
    return CloudStatus{};
  });
}

}  // namespace korvel::test
