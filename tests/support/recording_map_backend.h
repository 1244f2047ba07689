#pragma once

// A map storage for tests, kept in memory: it stores what it is sent, as a
// plain store would, records every call as one line ("update_room <area>
// <room>"), fails the operations a test names, and holds calls of an
// operation in flight until the test releases them. A held get_area reads
// the store when called, so it answers what storage held at that moment.
// Its listing (sync_state) is built from the store unless turned off.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/steady_timer.hpp>

#include "cloud/backends/mapper_backend.h"

namespace korvel::test {

using backends::Pending;
using cloud::api::CloudError;
using cloud::api::CloudResult;
using cloud::api::CloudStatus;
using map::AreaId;
using map::RoomKey;
using Uuid = boost::uuids::uuid;

class RecordingMapBackend : public backends::MapperBackend {
 public:
  // The store.
  void put_area(map::AreaWithDetails area);
  void drop_area(const AreaId& area);
  [[nodiscard]] std::optional<map::AreaWithDetails> stored(const AreaId& area) const;

  // What the synchronous operations answer.
  void set_supports_sync(bool on);
  void set_auth_generation(std::uint64_t generation);
  void set_ephemeral(backends::AreaIdSet areas);
  // The areas it answers as kept in this device's map files.
  void set_local(backends::AreaIdSet areas);
  // Off: sync_state answers "no listing".
  void set_listing(bool on);
  // What write_problem answers (a full disk's text, say).
  void set_write_problem(std::optional<std::string> problem);
  std::optional<std::string> write_problem() const override;

  // Every later call of `operation` fails with `error` (after any hold);
  // `operation` may also be a whole call line, to fail one call.
  void fail(std::string operation, CloudError error);
  void stop_failing(const std::string& operation);
  // Calls of `operation` wait until it is released.
  void hold(std::string operation);
  void release(const std::string& operation);
  void release_all();

  [[nodiscard]] std::vector<std::string> calls() const;
  [[nodiscard]] std::size_t count(std::string_view operation) const;
  // Waits on the calling thread until `calls` calls of `operation` arrived.
  bool wait_for(std::string_view operation, std::size_t calls,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  backends::AreaSource last_area_source(const AreaId& id) const override;
  Pending<std::optional<backends::SyncRows>> sync_state() override;
  std::uint64_t auth_generation() const override;
  boost::asio::awaitable<void> purge_area(AreaId id) override;
  boost::asio::awaitable<void> note_sync_rows(backends::SyncRows rows) override;
  bool supports_sync() const override;
  backends::AreaIdSet ephemeral_area_ids() const override;
  backends::AreaIdSet local_area_ids() const override;
  Pending<map::Atlas> create_atlas_in(std::string name, bool local) override;

  Pending<map::Area> create_area(backends::CreateAreaRequest request) override;
  Pending<std::vector<map::Area>> list_areas() override;
  Pending<map::AreaWithDetails> get_area(AreaId id) override;
  Pending<void> update_area(AreaId id, backends::AreaUpdates updates) override;
  Pending<void> delete_area(AreaId id) override;
  Pending<void> set_area_property(AreaId id, std::string name, std::string value) override;
  Pending<void> delete_area_property(AreaId id, std::string name) override;
  Pending<map::Room> update_room(RoomKey room, map::RoomUpdates updates) override;
  Pending<void> delete_room(RoomKey room) override;
  Pending<void> set_room_property(RoomKey room, std::string name, std::string value) override;
  Pending<void> delete_room_property(RoomKey room, std::string name) override;
  Pending<void> add_room_tag(RoomKey room, std::string tag) override;
  Pending<void> remove_room_tag(RoomKey room, std::string tag) override;
  Pending<map::Exit> create_room_exit(RoomKey room, map::ExitArgs args) override;
  Pending<void> update_exit(AreaId area, Uuid exit, map::ExitUpdates updates) override;
  Pending<void> delete_exit(AreaId area, Uuid exit) override;
  Pending<map::Label> create_label(AreaId area, map::LabelArgs args) override;
  Pending<void> update_label(AreaId area, Uuid label, map::LabelUpdates updates) override;
  Pending<void> delete_label(AreaId area, Uuid label) override;
  Pending<map::Shape> create_shape(AreaId area, map::ShapeArgs args) override;
  Pending<void> update_shape(AreaId area, Uuid shape, map::ShapeUpdates updates) override;
  Pending<void> delete_shape(AreaId area, Uuid shape) override;

 private:
  // Records the call, waits while the operation is held, and gives the
  // failure chosen for it, if any.
  boost::asio::awaitable<std::optional<CloudError>> enter(std::string operation, std::string line);
  // Runs `edit` on the stored area (rev + 1 when it succeeds).
  template <class Edit>
  CloudStatus edit_area(const AreaId& id, Edit&& edit);
  Uuid next_id();
  // The first room of the number in the stored area, found through an
  // index that follows appends: a remote service answers in time that does
  // not grow with the area. Called with the lock held.
  map::RoomWithDetails* room_of(const AreaId& id, map::AreaWithDetails& area, map::RoomNumber number);

  // Each area's first position of each room number, over its first `seen`
  // rooms; dropped whenever rooms are taken out or the area replaced.
  struct FirstRooms {
    std::size_t seen = 0;
    std::unordered_map<map::RoomNumber, std::size_t> at;
  };

  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::map<std::string, std::vector<std::shared_ptr<boost::asio::steady_timer>>, std::less<>> parked_;
  std::set<std::string, std::less<>> held_;
  std::map<std::string, CloudError, std::less<>> failures_;
  std::vector<std::string> calls_;
  std::unordered_map<AreaId, map::AreaWithDetails> areas_;
  std::unordered_map<AreaId, FirstRooms> first_rooms_;
  std::vector<AreaId> order_;
  backends::AreaIdSet ephemeral_;
  backends::AreaIdSet local_;
  bool supports_sync_ = false;
  bool listing_ = true;
  std::optional<std::string> write_problem_;
  std::uint64_t auth_generation_ = 0;
  std::uint32_t next_id_ = 0;
};

}  // namespace korvel::test
