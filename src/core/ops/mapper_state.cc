#include "core/ops/mapper_state.h"

#include "script/js_runtime/extension.h"
#include "script/js_runtime/v8_text.h"

namespace korvel::ops {
namespace {

// Scripts cannot read or write a private symbol, so a handle cannot be forged.
v8::Local<v8::Private> handle_key(v8::Isolate* isolate) {
  return v8::Private::ForApi(isolate, script::js_runtime::v8_text(isolate, "korvel.mapper.handle"));
}

void collected(const v8::WeakCallbackInfo<HandleHolder>& info) {
  HandleHolder* holder = info.GetParameter();
  holder->object.Reset();
  holder->owner->forget(holder);
}

const HandleHolder* holder_of(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  if (!value->IsObject()) return nullptr;
  v8::Local<v8::Value> inner;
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
      next_promise_(other.next_promise_),
      exit_answers_(std::move(other.exit_answers_)) {
  for (HandleHolder* h : holders_) h->owner = this;
}

MapperState::~MapperState() {
  for (HandleHolder* h : holders_) delete h;
}

v8::Local<v8::Object> MapperState::wrap(v8::Isolate* isolate, std::variant<AreaHandle, RoomHandle> value) {
  auto context = isolate->GetCurrentContext();
  v8::Local<v8::Object> object = v8::Object::New(isolate);
  auto* holder = new HandleHolder{std::move(value), {}, this};
  holders_.insert(holder);
  object->SetPrivate(context, handle_key(isolate), v8::External::New(isolate, holder)).FromMaybe(false);
  holder->object.Reset(isolate, object);
  holder->object.SetWeak(holder, collected, v8::WeakCallbackType::kParameter);
  return object;
}

void MapperState::forget(HandleHolder* holder) {
  holders_.erase(holder);
  delete holder;
}

std::uint64_t MapperState::keep(v8::Isolate* isolate, v8::Local<v8::Promise::Resolver> resolver) {
  const std::uint64_t id = next_promise_++;
  promises_[id].Reset(isolate, resolver);
  return id;
}

v8::Local<v8::Promise::Resolver> MapperState::take(v8::Isolate* isolate, std::uint64_t id) {
  auto it = promises_.find(id);
  if (it == promises_.end()) return {};
  v8::Local<v8::Promise::Resolver> out = it->second.Get(isolate);
  promises_.erase(it);
  return out;
}

MapperState& mapper_state(v8::Isolate* isolate) {
  return *script::js_runtime::op_state(isolate).try_get<MapperState>();
}

OpResult<const mapper::Mapper*> session_mapper(v8::Isolate* isolate) {
  const auto& map = mapper_state(isolate).map();
  if (!map) return std::unexpected(OpError::error(std::string(kMapperNotEnabled)));
  return &map->mapper;
}

const AreaHandle* area_handle(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  const HandleHolder* h = holder_of(isolate, value);
  return h != nullptr ? std::get_if<AreaHandle>(&h->value) : nullptr;
}

const RoomHandle* room_handle(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  const HandleHolder* h = holder_of(isolate, value);
  return h != nullptr ? std::get_if<RoomHandle>(&h->value) : nullptr;
}

}  // namespace korvel::ops
