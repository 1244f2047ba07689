// A session's map object at the session's end: its map thread ends with it,
// whoever still holds a handle of its mapper (a map editor's view of it, a
// call in flight), after writing what was queued; the handle left behind
// still reads and refuses edits without blocking.

#include "ui/sessions/session_map.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <random>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "base/sync/io_thread.h"
#include "cloud/mapper/atlas_cache.h"
#include "support/recording_map_backend.h"

namespace korvel::ui::sessions {
namespace {

map::AreaWithDetails harbour() {
  map::AreaWithDetails doc;
  doc.area.id.value.data[0] = 0x4b;
  doc.area.name = "Harbour";
  doc.area.rev = 1;
  for (map::RoomNumber n = 1; n <= 3; ++n) {
    map::RoomWithDetails r;
    r.room_number = n;
    r.title = "Quay";
    doc.rooms.push_back(r);
  }
  return doc;
}

map::RoomUpdates titled(std::string title) {
  map::RoomUpdates u;
  u.title = std::move(title);
  return u;
}

// Runs `work` on a thread of its own; false when it has not returned
// within `patience` (the thread is then left to itself).
bool returns_within(std::function<void()> work, std::chrono::seconds patience) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ended = done->get_future();
  std::thread([work = std::move(work), done] {
    work();
    done->set_value();
  }).detach();
  return ended.wait_for(patience) == std::future_status::ready;
}

TEST(SessionMapTest, AClosedSessionsMapThreadEndsThoughAHandleOfItsMapperIsHeld) {
  const auto cache = std::filesystem::temp_directory_path() /
                     ("korvel-session-map-test-" + std::to_string(std::random_device{}()));
  auto backend = std::make_shared<test::RecordingMapBackend>();
  backend->put_area(harbour());
  const map::AreaId id = harbour().area.id;
  auto session = std::make_shared<SessionMapper>(backend, cache);
  std::promise<runtime::MapLoadOutcome> loaded;
  map_loader(session)([&](runtime::MapLoadOutcome outcome) { loaded.set_value(std::move(outcome)); });
  ASSERT_TRUE(loaded.get_future().get());

  // As the map editor's view keeps it.
  mapper::Mapper held = session->mapper();
  held.upsert_room(map::RoomKey{id, 2}, titled("Written before the end"));
  ASSERT_TRUE(returns_within([&session] { session.reset(); }, std::chrono::seconds(5)))
      << "the map thread waited for the mapper's last handle";
  const auto title_of = [&](map::RoomNumber n) {
    const std::optional<map::AreaWithDetails> area = backend->stored(id);
    if (!area) return std::string("(no area)");
    for (const map::RoomWithDetails& r : area->rooms) {
      if (r.room_number == n) return r.title;
    }
    return std::string("(none)");
  };
  EXPECT_EQ(title_of(2), "Written before the end") << "what was queued is written";

  // The handle left reads what the session had, and an edit through it is
  // neither written nor a hang.
  ASSERT_TRUE(held.get_current_atlas()->get_area(id));
  const std::size_t writes = backend->count("update_room");
  held.upsert_room(map::RoomKey{id, 3}, titled("After the end"));
  sync::IoThread caller;
  auto flushed = boost::asio::co_spawn(caller.executor(), held.flush_writes(), boost::asio::use_future);
  ASSERT_EQ(flushed.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "a flush after the end waits";
  const backends::CloudStatus status = flushed.get();
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().display().find("1 map edit could not be saved"), std::string::npos)
      << status.error().display();
  EXPECT_EQ(backend->count("update_room"), writes);
  EXPECT_EQ(title_of(3), "Quay");
  std::error_code ec;
  std::filesystem::remove_all(cache, ec);
}

}  // namespace
}  // namespace korvel::ui::sessions
