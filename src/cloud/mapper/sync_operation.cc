/*
 * Carries out queued operations against the storage, one back-end call each. handle_sync_operation
 * picks the call by the operation's type. Creations go through deliver or deliver_exit, which wait
 * for the record, settle the run and then answer the creator, while the outcome goes back as a
 * status. An exit's answer goes to a channel or to a ticket of a group, and ExitCompletion sees to
 * it that a ticket is answered once, even when dropped.
 */
#include "cloud/mapper/sync_operation.h"

#include "base/overloaded.h"

namespace korvel::mapper {

namespace {

AreaId area_in(const RoomKey& room) { return room.area_id; }
AreaId area_in(const AreaId& area) { return area; }

// Each answer waits until the storage has kept what it answers for.
template <class T>
boost::asio::awaitable<CloudStatus> deliver(MapperBackend& backend, backends::Pending<T> call, Completion<T> done) {
  CloudResult<T> result = co_await std::move(call);
  (void)backend.settle_run();
  CloudStatus status;
  // The error is copied before `result` is moved into the channel, so both the waiting caller and
  // the queue learn of a failure.
  if (!result) status = CloudStatus(result.error());
  // A caller that stopped waiting leaves the record to the next load.
  (void)done.try_send(std::move(result));
  co_return status;
}

boost::asio::awaitable<CloudStatus> deliver_exit(MapperBackend& backend, backends::Pending<map::Exit> call,
                                                ExitCompletion done) {
  CloudResult<map::Exit> result = co_await std::move(call);
  (void)backend.settle_run();
  CloudStatus status;
  if (!result) status = CloudStatus(result.error());
  // The answer goes before the flush, so the group already holds it when flushed; a failure takes
  // the same way. `done` then counts as sent, and its destructor adds nothing.
  done.send(std::move(result));
  if (done.creators()) done.creators()->flush();
  co_return status;
}

// update_room yields the stored room, but std::visit needs one return type from all its branches,
// so the record is dropped and its error kept.
template <class T>
boost::asio::awaitable<CloudStatus> discard_value(backends::Pending<T> call) {
  CloudResult<T> result = co_await std::move(call);
  if (!result) co_return CloudStatus(result.error());
  co_return CloudStatus{};
}

}  // namespace

ExitCompletion& ExitCompletion::operator=(ExitCompletion&& other) noexcept {
  if (this != &other) {
    // `old` takes over the ticket held until now and, at the end of this block, answers it with
    // kQueueClosed if it was not sent. Plain member assignment would lose that ticket without an
    // answer.
    ExitCompletion old(std::move(*this));
    channel_ = std::move(other.channel_);
    creators_ = std::move(other.creators_);
    ticket_ = other.ticket_;
    sent_ = other.sent_;
  }
  return *this;
}

ExitCompletion::~ExitCompletion() {
  // A moved-from completion has a null `creators_` and stays silent, leaving the answer to its new
  // holder.
  if (!creators_ || sent_) return;
  creators_->answer(ticket_, CloudError::Internal{std::string(kQueueClosed)});
  creators_->flush();
}

void ExitCompletion::send(CloudResult<map::Exit> result) {
  if (sent_) return;
  sent_ = true;
  if (creators_) {
    creators_->answer(ticket_, std::move(result));
  } else {
    // A caller that stopped waiting leaves the record to the next load.
    (void)channel_.try_send(std::move(result));
  }
}

AreaId area_of(const AreaSyncOperation& operation) {
  // The named lambdas are for operations that hold a RoomKey; the generic one takes the rest, such
  // as CreateLabel, and reads `area`. A new operation with a room but no area does not compile
  // until it is named here.
  return std::visit(
      Overloaded{
          [](const op::UpsertRoom& o) { return area_in(o.room); },
          [](const op::DeleteRoom& o) { return area_in(o.room); },
          [](const op::SetRoomProperty& o) { return area_in(o.room); },
          [](const op::DeleteRoomProperty& o) { return area_in(o.room); },
          [](const op::AddRoomTag& o) { return area_in(o.room); },
          [](const op::RemoveRoomTag& o) { return area_in(o.room); },
          [](const op::CreateExit& o) { return area_in(o.room); },
          [](const auto& o) { return area_in(o.area); },
      },
      operation);
}

boost::asio::awaitable<CloudStatus> handle_sync_operation(MapperBackend& b, AreaSyncOperation operation) {
  // Not a coroutine: `operation` is gone once this returns, before the awaitable runs, so strings,
  // updates and completions are moved into the call. The lambdas take non-const references for
  // that.
  return std::visit(
      Overloaded{
          [&](op::RenameArea& o) {
            backends::AreaUpdates u;
            u.name = std::move(o.name);
            return b.update_area(o.area, std::move(u));
          },
          [&](op::MoveAreaToAtlas& o) { return b.move_area_to_atlas(o.area, o.atlas); },
          [&](op::DeleteArea& o) { return b.delete_area(o.area); },
          [&](op::SetAreaProperty& o) { return b.set_area_property(o.area, std::move(o.name), std::move(o.value)); },
          [&](op::DeleteAreaProperty& o) { return b.delete_area_property(o.area, std::move(o.name)); },
          [&](op::UpsertRoom& o) { return discard_value(b.update_room(o.room, std::move(o.updates))); },
          [&](op::DeleteRoom& o) { return b.delete_room(o.room); },
          [&](op::SetRoomProperty& o) { return b.set_room_property(o.room, std::move(o.name), std::move(o.value)); },
          [&](op::DeleteRoomProperty& o) { return b.delete_room_property(o.room, std::move(o.name)); },
          [&](op::AddRoomTag& o) { return b.add_room_tag(o.room, std::move(o.tag)); },
          [&](op::RemoveRoomTag& o) { return b.remove_room_tag(o.room, std::move(o.tag)); },
          [&](op::UpdateExit& o) { return b.update_exit(o.area, o.exit, std::move(o.updates)); },
          [&](op::DeleteExit& o) { return b.delete_exit(o.area, o.exit); },
          [&](op::UpdateLabel& o) { return b.update_label(o.area, o.label, std::move(o.updates)); },
          [&](op::DeleteLabel& o) { return b.delete_label(o.area, o.label); },
          [&](op::UpdateShape& o) { return b.update_shape(o.area, o.shape, std::move(o.updates)); },
          [&](op::DeleteShape& o) { return b.delete_shape(o.area, o.shape); },
          [&](op::CreateExit& o) { return deliver_exit(b, b.create_room_exit(o.room, std::move(o.args)), std::move(o.done)); },
          [&](op::CreateLabel& o) { return deliver(b, b.create_label(o.area, std::move(o.args)), std::move(o.done)); },
          [&](op::CreateShape& o) { return deliver(b, b.create_shape(o.area, std::move(o.args)), std::move(o.done)); },
      },
      operation);
}

}  // namespace korvel::mapper
