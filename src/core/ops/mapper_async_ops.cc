// The mapper ops that wait on storage: area, exit, label and shape creation,
// export and import. Each converts its arguments at the call (the op table
// does that) and answers a promise; the gate, the mapper lookup and the
// storage's answer settle it. Storage work runs on the map's own executor;
// its answer comes back to the isolate's loop, which settles the promise.
// Exits skip the coroutine: they go straight onto the operation queue, and
// their answers come back a batch at a time (exit_answers.h).

#include <boost/asio/co_spawn.hpp>
#include <fmt/format.h>

#include "cloud/map/map_json.h"
#include "core/ops/mapper_bodies.h"
#include "core/ops/script_value_v8.h"
#include "script/js_runtime/extension.h"

namespace korvel::ops {
namespace {

using cloud::api::CloudError;
using cloud::api::CloudResult;
using cloud::api::CloudStatus;

// Stands in for an exception that escapes a storage coroutine: the script sees this text and the
// exception's own message is dropped.
inline constexpr std::string_view kStorageFailed = "the map's storage work failed";

// Gets the rejection value by really throwing: `throw_into` raises the error as a script
// exception, the TryCatch picks it up, and that same object rejects the promise. The TryCatch has
// to be open before the throw, and since nothing rethrows, the exception is cleared when it goes
// out of scope and doesn't reach the caller.
void reject(v8::Isolate* isolate, v8::Local<v8::Promise::Resolver> resolver, const OpError& error) {
  v8::TryCatch caught(isolate);
  error.throw_into(isolate);
  resolver->Reject(isolate->GetCurrentContext(), caught.Exception()).FromMaybe(false);
}

OpError failed_to_create(const CloudError& error) {
  return OpError::error(fmt::format(fmt::runtime(kFailedToCreate), error.display()));
}

// Answers a refusal as a promise that is already rejected, so a script awaiting the op meets one
// kind of failure whether it came before or after the storage work. No ticket is kept in
// MapperState for it.
v8::Local<v8::Value> rejected(OpCall& call, const OpError& error) {
  v8::Local<v8::Promise::Resolver> resolver = v8::Promise::Resolver::New(call.isolate->GetCurrentContext()).ToLocalChecked();
  reject(call.isolate, resolver, error);
  return resolver->GetPromise();
}

// The refusal of an op gated on `flag`: the flag, then the session's map.
// An op about one area goes on once the first load brought it.
std::optional<OpError> refusal(OpCall& call, Capability flag, const map::AreaId* area = nullptr) {
  // The flag is tested first, so a script without it is told about the flag and learns nothing
  // about whether the session has a map. Callers dereference `map()` right after a pass, relying
  // on the test that follows.
  if (!call.state.grants.has(flag)) return OpError::not_capable(flag);
  if (!mapper_state(call.isolate).map()) return OpError::error(std::string(kMapperNotEnabled));
  // Called for its effect alone. The answer is dropped, so this step never produces a refusal; an
  // op that needs the area to exist, such as export_area, looks it up itself.
  if (area != nullptr) (void)loaded_mapper(call.isolate, area);
  return std::nullopt;
}

// Runs `work` on the map's executor; `finish` (isolate, resolver, result)
// settles the promise on the isolate's thread.
template <class T, class Finish>
v8::Local<v8::Value> await_storage(OpCall& call, boost::asio::awaitable<CloudResult<T>> work, Finish finish) {
  // Must run on the isolate's thread after `refusal` has passed, because it opens a promise and
  // dereferences `state.map()` without a test.
  auto* isolate = call.isolate;
  MapperState& state = mapper_state(isolate);
  v8::Local<v8::Promise::Resolver> resolver = v8::Promise::Resolver::New(isolate->GetCurrentContext()).ToLocalChecked();
  // A v8::Local can't outlive its handle scope or travel to another thread, so the resolver stays
  // in MapperState and only this number goes with the work.
  const std::uint64_t id = state.keep(isolate, resolver);
  auto completion = std::make_shared<script::js_runtime::AsyncCompletion>(script::js_runtime::begin_async_op(isolate));
  boost::asio::co_spawn(
      state.map()->executor, std::move(work),
      [completion, id, finish](std::exception_ptr thrown, CloudResult<T> result) mutable {
        // When the coroutine throws, co_spawn hands over a default-constructed result beside the
        // exception. It is overwritten here so that `finish` can't take it for an answer.
        if (thrown) result = CloudError::Internal{std::string(kStorageFailed)};
        auto answer = std::make_shared<CloudResult<T>>(std::move(result));
        // Up to here the handler runs on the map's executor and must not touch V8. The posted
        // callback runs with the isolate's context, and takes the result through a shared pointer.
        completion->post([id, answer, finish](v8::Local<v8::Context> context) {
          v8::Isolate* isolate = context->GetIsolate();
          v8::HandleScope scope(isolate);
          v8::Local<v8::Promise::Resolver> resolver = mapper_state(isolate).take(isolate, id);
          // No resolver is left under this id, so there is nothing to settle and the result is
          // discarded.
          if (resolver.IsEmpty()) return;
          finish(isolate, resolver, std::move(*answer));
        });
      });
  return resolver->GetPromise();
}

// Settles with the new record's id pair, or the storage's error.
void settle_id(v8::Isolate* isolate, v8::Local<v8::Promise::Resolver> resolver, const CloudResult<mapper::Uuid>& r) {
  if (!r) return reject(isolate, resolver, failed_to_create(r.error()));
  resolver->Resolve(isolate->GetCurrentContext(), id_pair_value(isolate, *r)).FromMaybe(false);
}

// Storage creates exits without a colour: it follows as an edit.
void settle_exit(v8::Isolate* isolate, std::uint64_t ticket, CloudResult<map::Exit>&& r,
                 std::optional<ExitPaint>&& paint) {
  MapperState& state = mapper_state(isolate);
  v8::Local<v8::Promise::Resolver> resolver = state.take(isolate, ticket);
  if (resolver.IsEmpty()) return;
  if (!r) return reject(isolate, resolver, failed_to_create(r.error()));
  // The colour edit needs the exit's id, which exists only once storage has answered. The map is
  // tested again because time has passed since the call; without one the colour is dropped and the
  // promise still resolves with the id.
  if (paint && state.map()) {
    map::ExitUpdates color;
    color.color = std::move(paint->color);
    state.map()->mapper.update_exit(paint->room, r->id, std::move(color));
  }
  resolver->Resolve(isolate->GetCurrentContext(), id_pair_value(isolate, r->id)).FromMaybe(false);
}

}  // namespace

// Resolves with an area handle, where the label, shape and exit creations give an id pair. The
// coroutine made here doesn't start until await_storage spawns it.
v8::Local<v8::Value> create_area(OpCall& call, std::string&& name, bool ephemeral) {
  if (auto refused = refusal(call, Capability::MapperWrite)) return rejected(call, *refused);
  const mapper::Mapper& m = mapper_state(call.isolate).map()->mapper;
  auto work = ephemeral ? m.create_area_ephemeral(std::move(name)) : m.create_area(std::move(name));
  return await_storage<mapper::AreaId>(
      call, std::move(work),
      [ephemeral](v8::Isolate* isolate, v8::Local<v8::Promise::Resolver> resolver, CloudResult<mapper::AreaId> r) {
        if (!r) return reject(isolate, resolver, failed_to_create(r.error()));
        // An ephemeral area sends no notice. For a stored one the notice is queued before the
        // handle is built, so it goes out even if building the handle fails and the promise
        // rejects.
        if (!ephemeral) {
          queue_own_action(korvel_op_state(isolate), session::RuntimeAction::MapNotice3{session::MapNotice3Record{*r}});
        }
        const auto& map = mapper_state(isolate).map();
        // The atlas is fetched now, not at the call, since an atlas taken before the creation
        // couldn't hold the new area.
        MapValue handle = area_handle_value(isolate, *map->mapper.get_current_atlas(), *r);
        if (!handle) return reject(isolate, resolver, handle.error());
        resolver->Resolve(isolate->GetCurrentContext(), *handle).FromMaybe(false);
      });
}

v8::Local<v8::Value> create_room_exit(OpCall& call, map::AreaId area, std::int32_t room, ExitCreation&& exit) {
  if (auto refused = refusal(call, Capability::MapperWrite, &area)) return rejected(call, *refused);
  v8::Isolate* isolate = call.isolate;
  MapperState& state = mapper_state(isolate);
  // Asked before a ticket is kept or anything is queued, so a refused exit leaves no state behind.
  if (auto refused = state.map()->mapper.write_refusal(area)) {
    return rejected(call, OpError::error(fmt::format(fmt::runtime(kEditRefused), *refused)));
  }
  // Held by reference so that the first exit's ExitAnswers is stored in MapperState and later
  // exits share it, which lets their answers be gathered into batches.
  std::shared_ptr<ExitAnswers>& answers = state.exit_answers();
  if (!answers) answers = std::make_shared<ExitAnswers>(settle_exit);
  v8::Local<v8::Promise::Resolver> resolver = v8::Promise::Resolver::New(isolate->GetCurrentContext()).ToLocalChecked();
  const std::uint64_t ticket = state.keep(isolate, resolver);
  const map::RoomKey key{area, room};
  std::optional<ExitPaint> paint;
  if (exit.color) paint = ExitPaint{key, std::move(*exit.color)};
  // The ticket and its colour are registered before the exit is queued, so an answer can't arrive
  // for a ticket that nobody expects.
  answers->expect(isolate, ticket, std::move(paint));
  state.map()->mapper.queue_exit(key, std::move(exit.args), answers, ticket);
  state.map()->mapper.pace_writes();
  return resolver->GetPromise();
}

v8::Local<v8::Value> flush(OpCall& call) {
  if (auto refused = refusal(call, Capability::MapperWrite)) return rejected(call, *refused);
  const mapper::Mapper& m = mapper_state(call.isolate).map()->mapper;
  return await_storage<void>(
      call, m.flush_writes(), [](v8::Isolate* isolate, v8::Local<v8::Promise::Resolver> resolver, CloudStatus r) {
        if (!r) {
          // An internal error gives its bare text and the others their display form. Neither goes
          // through failed_to_create, as a flush creates nothing.
          const auto* internal = r.error().get_if<CloudError::Internal>();
          return reject(isolate, resolver, OpError::error(internal ? internal->text : r.error().display()));
        }
        resolver->Resolve(isolate->GetCurrentContext(), v8::Undefined(isolate)).FromMaybe(false);
      });
}

// Resolves through settle_id with the label's [hi, lo] pair. Passing `area` to the refusal makes
// the call go through loaded_mapper first; create_area has no area to pass.
v8::Local<v8::Value> create_label(OpCall& call, map::AreaId area, map::LabelArgs&& label) {
  if (auto refused = refusal(call, Capability::MapperWrite, &area)) return rejected(call, *refused);
  const mapper::Mapper& m = mapper_state(call.isolate).map()->mapper;
  return await_storage<mapper::Uuid>(call, m.create_label(area, std::move(label)), settle_id);
}

v8::Local<v8::Value> create_shape(OpCall& call, map::AreaId area, map::ShapeArgs&& shape) {
  if (auto refused = refusal(call, Capability::MapperWrite, &area)) return rejected(call, *refused);
  const mapper::Mapper& m = mapper_state(call.isolate).map()->mapper;
  return await_storage<mapper::Uuid>(call, m.create_shape(area, std::move(shape)), settle_id);
}

// Uses two sources: the cached atlas decides whether the export is allowed, and the backend
// supplies the full record that is handed to the script.
v8::Local<v8::Value> export_area(OpCall& call, map::AreaId area) {
  if (auto refused = refusal(call, Capability::MapperRead, &area)) return rejected(call, *refused);
  const mapper::Mapper& m = mapper_state(call.isolate).map()->mapper;
  const mapper::AreaPtr cached = m.get_current_atlas()->get_area(area);
  if (!cached) return rejected(call, OpError::error(std::string(kAreaNotFound)));
  // Only an access record that denies copying refuses. An area with no access record at all
  // passes, as does one whose `can_copy` is true.
  if (const auto& access = cached->meta().access; access && !access->can_copy) {
    return rejected(call, OpError::error(std::string(kNotCopyable)));
  }
  return await_storage<map::AreaWithDetails>(
      call, m.backend()->get_area(area),
      [](v8::Isolate* isolate, v8::Local<v8::Promise::Resolver> resolver, CloudResult<map::AreaWithDetails> r) {
        if (!r) return reject(isolate, resolver, failed_to_create(r.error()));
        resolver->Resolve(isolate->GetCurrentContext(),
                                from_script_value(isolate, map::write_script_value(*r))).FromMaybe(false);
      });
}

v8::Local<v8::Value> import_areas(OpCall& call, std::vector<map::AreaWithDetails>&& areas) {
  if (auto refused = refusal(call, Capability::MapperWrite)) return rejected(call, *refused);
  // An empty list resolves at once with an empty array and starts no storage work. The capability
  // and map checks come first, so a script without the flag is rejected even for an empty list.
  if (areas.empty()) {
    v8::Local<v8::Promise::Resolver> resolver =
        v8::Promise::Resolver::New(call.isolate->GetCurrentContext()).ToLocalChecked();
    resolver->Resolve(call.isolate->GetCurrentContext(), v8::Array::New(call.isolate, 0)).FromMaybe(false);
    return resolver->GetPromise();
  }
  const mapper::Mapper& m = mapper_state(call.isolate).map()->mapper;
  return await_storage<std::vector<mapper::AreaId>>(
      call, m.import_areas(std::move(areas)),
      [](v8::Isolate* isolate, v8::Local<v8::Promise::Resolver> resolver, CloudResult<std::vector<mapper::AreaId>> r) {
        if (!r) return reject(isolate, resolver, failed_to_create(r.error()));
        std::vector<v8::Local<v8::Value>> ids;
        // Each id becomes its own pair, so two imported areas resolve as [[hi, lo], [hi, lo]] in
        // the order storage returned them. The handles in `ids` stay valid through the scope
        // opened by await_storage's callback.
        for (const auto& id : *r) ids.push_back(id_pair_value(isolate, id.value));
        resolver->Resolve(isolate->GetCurrentContext(), v8::Array::New(isolate, ids.data(), ids.size())).FromMaybe(false);
      });
}

}  // namespace korvel::ops
