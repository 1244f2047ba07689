/*
 * Keeps the native side of what a script isolate holds of the session's map: handle objects,
 * pending promise resolvers and area id pairs. wrap hides a HandleHolder pointer behind a private
 * symbol on a new object, and area_handle and room_handle find it again through holder_of. A
 * holder stays in holders_ until the collector's callback or the destructor deletes it. The mapper
 * accessors read the state from the isolate's op state, so it must have been put there first.
 */
#include "core/ops/mapper_state.h"

#include "core/ops/mapper_args.h"

#include "script/js_runtime/extension.h"
#include "script/js_runtime/v8_text.h"

namespace korvel::ops {
namespace {

// Scripts cannot read or write a private symbol, so a handle cannot be forged.
v8::Local<v8::Private> handle_key(v8::Isolate* isolate) {
  return v8::Private::ForApi(isolate, script::js_runtime::v8_text(isolate, "korvel.mapper.handle"));
}

// V8 wants the handle reset in this first-pass callback and allows no other use of the engine
// here. The reset comes before forget, which deletes the holder the handle lives in.
void collected(const v8::WeakCallbackInfo<HandleHolder>& info) {
  HandleHolder* holder = info.GetParameter();
  holder->object.Reset();
  holder->owner->forget(holder);
}

const HandleHolder* holder_of(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  if (!value->IsObject()) return nullptr;
  v8::Local<v8::Value> inner;
  // An object without the symbol gives undefined rather than a failure, so the External test is
  // what turns ordinary objects away.
  if (!value.As<v8::Object>()->GetPrivate(isolate->GetCurrentContext(), handle_key(isolate)).ToLocal(&inner) ||
      !inner->IsExternal()) {
    return nullptr;
  }
  return static_cast<const HandleHolder*>(inner.As<v8::External>()->Value());
}

}  // namespace

MapperState::MapperState(MapperState&& other) noexcept
    : map_(std::move(other.map_)),
      holders_(std::move(other.holders_)),
      promises_(std::move(other.promises_)),
      own_ids_(std::move(other.own_ids_)),
      next_own_id_(other.next_own_id_),
      exit_answers_(std::move(other.exit_answers_)) {
  // The holders still point at the state they were made in; without this the collector's callback
  // would call forget on the moved-from object.
  for (HandleHolder* h : holders_) h->owner = this;
}

MapperState::~MapperState() {
  // Destroying a holder resets its Global, which also cancels the weak callback, so the isolate
  // must still be alive here.
  for (HandleHolder* h : holders_) delete h;
}

v8::Local<v8::Object> MapperState::wrap(v8::Isolate* isolate, std::variant<AreaHandle, RoomHandle> value) {
  auto context = isolate->GetCurrentContext();
  v8::Local<v8::Object> object = v8::Object::New(isolate);
  auto* holder = new HandleHolder{std::move(value), {}, this};
  holders_.insert(holder);
  object->SetPrivate(context, handle_key(isolate), v8::External::New(isolate, holder)).FromMaybe(false);
  holder->object.Reset(isolate, object);
  // Weak, so the holder does not keep its own object alive; when scripts drop the object,
  // collected receives this same pointer.
  holder->object.SetWeak(holder, collected, v8::WeakCallbackType::kParameter);
  return object;
}

void MapperState::forget(HandleHolder* holder) {
  holders_.erase(holder);
  delete holder;
}

std::uint64_t PromiseSlots::keep(v8::Isolate* isolate, v8::Local<v8::Promise::Resolver> resolver) {
  std::uint32_t index = 0;
  if (free_.empty()) {
    index = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  } else {
    // Freed slots are used again before the vector grows, so it is only as long as the largest
    // number of promises pending at once.
    index = free_.back();
    free_.pop_back();
  }
  Slot& slot = slots_[index];
  // Uses count from 1, so no ticket is 0.
  if (++slot.use == 0) slot.use = 1;
  slot.resolver.Reset(isolate, resolver);
  // The use goes in the high half and the index in the low: the second use of slot 3 gives 2 *
  // 2^32 + 3 = 8589934595.
  return (std::uint64_t{slot.use} << 32) | index;
}

v8::Local<v8::Promise::Resolver> PromiseSlots::take(v8::Isolate* isolate, std::uint64_t ticket) {
  const auto index = static_cast<std::uint32_t>(ticket);
  if (index >= slots_.size()) return {};
  Slot& slot = slots_[index];
  // Both tests are needed. A reused slot has another use count, but one taken and not yet reused
  // still has the old count, and only its empty resolver shows that the ticket is spent.
  if (slot.use != static_cast<std::uint32_t>(ticket >> 32) || slot.resolver.IsEmpty()) return {};
  v8::Local<v8::Promise::Resolver> out = slot.resolver.Get(isolate);
  slot.resolver.Reset();
  free_.push_back(index);
  return out;
}

std::uint64_t MapperState::keep(v8::Isolate* isolate, v8::Local<v8::Promise::Resolver> resolver) {
  return promises_.keep(isolate, resolver);
}

v8::Local<v8::Promise::Resolver> MapperState::take(v8::Isolate* isolate, std::uint64_t id) {
  return promises_.take(isolate, id);
}

v8::Local<v8::Value> MapperState::own_id_pair(v8::Isolate* isolate, const boost::uuids::uuid& id) {
  v8::Local<v8::Value> pair = id_pair_value(isolate, id);
  // Frozen, its elements cannot change, so its identity stands for its id.
  const auto object = pair.As<v8::Object>();
  // A pair that could not be frozen is returned but not remembered: a script could change its
  // elements while own_id went on giving the old id.
  if (!object->SetIntegrityLevel(isolate->GetCurrentContext(), v8::IntegrityLevel::kFrozen).FromMaybe(false)) {
    return pair;
  }
  // The index runs from 0 to 15 and starts again, so the 17th remembered pair displaces the first,
  // for which own_id then gives null.
  OwnId& slot = own_ids_[next_own_id_];
  next_own_id_ = (next_own_id_ + 1) % own_ids_.size();
  slot.pair.Reset(isolate, object);
  slot.id = id;
  return pair;
}

const boost::uuids::uuid* MapperState::own_id(v8::Local<v8::Value> value) const {
  for (const OwnId& own : own_ids_) {
    // Compares object identity, not contents, so an equal pair the script built itself is not
    // found.
    if (!own.pair.IsEmpty() && own.pair == value) return &own.id;
  }
  return nullptr;
}

MapperState& mapper_state(v8::Isolate* isolate) {
  return *script::js_runtime::op_state(isolate).try_get<MapperState>();
}

OpResult<const mapper::Mapper*> session_mapper(v8::Isolate* isolate) {
  const auto& map = mapper_state(isolate).map();
  if (!map) return std::unexpected(OpError::error(std::string(kMapperNotEnabled)));
  return &map->mapper;
}

OpResult<const mapper::Mapper*> loaded_mapper(v8::Isolate* isolate, const map::AreaId* area) {
  auto found = session_mapper(isolate);
  if (found && (*found)->still_loading(area)) {
    // Lives to the end of this block, so the time limit is stopped for the wait alone.
    const script::js_runtime::UntimedWait untimed(isolate);
    (void)(*found)->await_loaded(area);
  }
  return found;
}

const AreaHandle* area_handle(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  const HandleHolder* h = holder_of(isolate, value);
  // A room handle gives null here, since get_if matches only the stored alternative. The pointer
  // leads into the holder and ends with it.
  return h != nullptr ? std::get_if<AreaHandle>(&h->value) : nullptr;
}

const RoomHandle* room_handle(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  const HandleHolder* h = holder_of(isolate, value);
  return h != nullptr ? std::get_if<RoomHandle>(&h->value) : nullptr;
}

}  // namespace korvel::ops
