#pragma once

// The storage calls a mapper queues: each edit's call, and the exit, label
// and shape creations, which go through the same queue so that they meet the
// storage after the edits queued before them (an exit to a room upserted a
// moment ago must find that room). A creation carries the channel on which
// its caller waits for the stored record.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/uuid/uuid.hpp>

#include "base/sync/channel.h"
#include "cloud/backends/mapper_backend.h"

namespace korvel::mapper {

using backends::MapperBackend;
using cloud::api::CloudError;
using cloud::api::CloudResult;
using cloud::api::CloudStatus;
using map::AreaId;
using map::RoomKey;
using Uuid = boost::uuids::uuid;

// Where a creation's stored record goes; a closed one means the caller
// stopped waiting.
template <class T>
using Completion = sync::Sender<CloudResult<T>>;

// Creators that hear of many exits at once: `answer` for each exit, by the
// ticket it was queued with, then `flush` once the batch it came in is
// through. Called on the operation task's thread, or on whichever thread
// drops an exit the queue never took.
class ExitCreators {
 public:
  virtual ~ExitCreators() = default;
  virtual void answer(std::uint64_t ticket, CloudResult<map::Exit> result) = 0;
  virtual void flush() = 0;
};

// Where a created exit's record goes: a waiting caller's channel, or a
// ticket of a group of creators. A ticket dropped unanswered answers with
// `kQueueClosed` and flushes, as a dropped channel ends its caller's wait.
class ExitCompletion {
 public:
  ExitCompletion() = default;
  ExitCompletion(Completion<map::Exit> channel) : channel_(std::move(channel)) {}  // NOLINT: a channel is one
  ExitCompletion(std::shared_ptr<ExitCreators> creators, std::uint64_t ticket)
      : creators_(std::move(creators)), ticket_(ticket) {}
  ExitCompletion(ExitCompletion&& other) noexcept = default;
  ExitCompletion& operator=(ExitCompletion&& other) noexcept;
  ExitCompletion(const ExitCompletion&) = delete;
  ExitCompletion& operator=(const ExitCompletion&) = delete;
  ~ExitCompletion();

  // Hands the record on; a group hears of it at its next flush. Once only.
  void send(CloudResult<map::Exit> result);
  // The group the record went to, for its flush; null for a channel.
  [[nodiscard]] const std::shared_ptr<ExitCreators>& creators() const { return creators_; }

 private:
  Completion<map::Exit> channel_;
  std::shared_ptr<ExitCreators> creators_;
  std::uint64_t ticket_ = 0;
  bool sent_ = false;
};

inline constexpr std::string_view kQueueClosed = "the map's operation queue has closed";

namespace op {

struct RenameArea {
  std::string name;
  AreaId area;
};
struct MoveAreaToAtlas {
  std::optional<map::AtlasId> atlas;
  AreaId area;
};
struct DeleteArea {
  AreaId area;
};
struct SetAreaProperty {
  std::string name;
  std::string value;
  AreaId area;
};
struct DeleteAreaProperty {
  std::string name;
  AreaId area;
};
struct UpsertRoom {
  map::RoomUpdates updates;
  RoomKey room;
};
struct DeleteRoom {
  RoomKey room;
};
struct SetRoomProperty {
  std::string name;
  std::string value;
  RoomKey room;
};
struct DeleteRoomProperty {
  std::string name;
  RoomKey room;
};
struct AddRoomTag {
  std::string tag;
  RoomKey room;
};
struct RemoveRoomTag {
  std::string tag;
  RoomKey room;
};
struct UpdateExit {
  map::ExitUpdates updates;
  AreaId area;
  Uuid exit{};
};
struct DeleteExit {
  AreaId area;
  Uuid exit{};
};
struct UpdateLabel {
  map::LabelUpdates updates;
  AreaId area;
  Uuid label{};
};
struct DeleteLabel {
  AreaId area;
  Uuid label{};
};
struct UpdateShape {
  map::ShapeUpdates updates;
  AreaId area;
  Uuid shape{};
};
struct DeleteShape {
  AreaId area;
  Uuid shape{};
};
struct CreateExit {
  RoomKey room;
  map::ExitArgs args;
  ExitCompletion done;
};
struct CreateLabel {
  AreaId area;
  map::LabelArgs args;
  Completion<map::Label> done;
};
struct CreateShape {
  AreaId area;
  map::ShapeArgs args;
  Completion<map::Shape> done;
};

}  // namespace op

using AreaSyncOperation =
    std::variant<op::RenameArea, op::MoveAreaToAtlas, op::DeleteArea, op::SetAreaProperty, op::DeleteAreaProperty,
                 op::UpsertRoom, op::DeleteRoom, op::SetRoomProperty, op::DeleteRoomProperty, op::AddRoomTag,
                 op::RemoveRoomTag, op::UpdateExit, op::DeleteExit, op::UpdateLabel, op::DeleteLabel,
                 op::UpdateShape, op::DeleteShape, op::CreateExit, op::CreateLabel, op::CreateShape>;

// The area whose pending writes the operation counts in.
AreaId area_of(const AreaSyncOperation& operation);

// Makes the one back-end call the operation names and waits for it; a
// creation's record goes to its completion, and its outcome is returned too.
boost::asio::awaitable<CloudStatus> handle_sync_operation(MapperBackend& backend, AreaSyncOperation operation);

}  // namespace korvel::mapper
