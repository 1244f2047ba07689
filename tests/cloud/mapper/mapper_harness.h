#pragma once

// A mapper over the recording back-end, its tasks on an io thread of their
// own as a session's would be, with helpers to await its coroutines from the
// test thread and to wait for its queue and sync engine.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "base/sync/io_thread.h"
#include "cloud/mapper/atlas_cache.h"
#include "cloud/mapper/mapper.h"
#include "support/eventually.h"
#include "support/recording_map_backend.h"

namespace korvel::mapper {

inline AreaId area_id(std::uint8_t n) {
  AreaId id;
  id.value.data[0] = n;
  return id;
}

inline Uuid uuid_of(std::uint8_t a, std::uint8_t b = 0) {
  Uuid id{};
  id.data[0] = a;
  id.data[1] = b;
  return id;
}

inline map::RoomWithDetails room(map::RoomNumber number, std::string title = "Room") {
  map::RoomWithDetails r;
  r.room_number = number;
  r.title = std::move(title);
  return r;
}

inline map::AreaWithDetails area_doc(std::uint8_t n, std::vector<map::RoomWithDetails> rooms = {}) {
  map::AreaWithDetails doc;
  doc.area.id = area_id(n);
  doc.area.name = "Area " + std::to_string(n);
  doc.area.rev = 1;
  doc.rooms = std::move(rooms);
  return doc;
}

inline map::RoomUpdates titled(std::string title) {
  map::RoomUpdates u;
  u.title = std::move(title);
  return u;
}

using korvel::test::eventually;

class MapperHarness : public ::testing::Test {
 protected:
  ~MapperHarness() override {
    backend->release_all();
    mapper.reset();
    io.reset();
    std::error_code ec;
    std::filesystem::remove_all(cache_dir, ec);
  }

  void start() {
    io = std::make_unique<sync::IoThread>();
    mapper = Mapper::create(backend, cache_dir, io->executor());
  }

  // Starts the areas stored so far in the snapshot.
  void load() {
    auto summary = run(mapper->load_all_areas());
    ASSERT_TRUE(summary) << summary.error().display();
  }

  template <class T>
  std::future<T> spawn(boost::asio::awaitable<T> operation) {
    return boost::asio::co_spawn(io->executor(), std::move(operation), boost::asio::use_future);
  }
  template <class T>
  T run(boost::asio::awaitable<T> operation) {
    return spawn(std::move(operation)).get();
  }

  // Every queued operation has finished.
  bool drained() {
    return eventually([&] {
      const MapperStats& s = mapper->stats();
      return s.succeeded.load() + s.failed.load() == s.queued.load();
    });
  }

  AreaPtr area(const AreaId& id) const { return mapper->get_current_atlas()->get_area(id); }

  std::shared_ptr<test::RecordingMapBackend> backend = std::make_shared<test::RecordingMapBackend>();
  std::filesystem::path cache_dir =
      std::filesystem::temp_directory_path() /
      ("korvel-mapper-test-" + std::to_string(std::random_device{}()));
  std::unique_ptr<sync::IoThread> io;
  std::optional<Mapper> mapper;
};

}  // namespace korvel::mapper
