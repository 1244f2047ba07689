// Map location ops: the session's current map location, read and set by the
// mapper module's `getCurrentLocation` and `setCurrentLocation`. Area ids
// cross as [first half, second half] of the UUID, big-endian, each half a
// number below 2^53 and a BigInt from there on.

#include <cstring>

#include "core/ops/capability_gate.h"
#include "core/ops/op_args.h"
#include "core/ops/op_families.h"

namespace korvel::ops {
namespace {

std::uint64_t half(const boost::uuids::uuid& id, std::size_t offset) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v = (v << 8) | id.data[offset + i];
  return v;
}

map::AreaId area_from_halves(std::uint64_t first, std::uint64_t second) {
  map::AreaId area;
  for (std::size_t i = 0; i < 8; ++i) {
    area.value.data[7 - i] = static_cast<std::uint8_t>(first >> (8 * i));
    area.value.data[15 - i] = static_cast<std::uint8_t>(second >> (8 * i));
  }
  return area;
}

void op_korvel_mapper_get_current_location(const Args& info) {
  auto* isolate = info.GetIsolate();
  auto& state = korvel_op_state(isolate);
  if (auto refused = gate(state, Capability::MapperRead)) return throw_op_error(isolate, OpError::from(*refused));
  const auto& cell = state.session.map_location;
  if (!cell || !*cell) return info.GetReturnValue().SetNull();
  const auto& location = **cell;
  // Arrays made whole, so no setter a script put on Array.prototype runs.
  v8::Local<v8::Value> halves[] = {u64_value(isolate, half(location.area.value, 0)),
                                   u64_value(isolate, half(location.area.value, 8))};
  v8::Local<v8::Value> pair[] = {v8::Array::New(isolate, halves, 2),
                                 location.room ? v8::Local<v8::Value>(v8::Integer::New(isolate, *location.room))
                                               : v8::Local<v8::Value>(v8::Null(isolate))};
  auto out = v8::Array::New(isolate, pair, 2);
  info.GetReturnValue().Set(out);
}

void op_korvel_mapper_set_current_location(const Args& info) {
  auto* isolate = info.GetIsolate();
  auto halves = to_u64_pair(isolate, info[0]);
  if (!halves) return;
  std::optional<map::RoomNumber> room;
  if (!info[1]->IsNullOrUndefined()) {
    auto number = to_i32(isolate, info[1]);
    if (!number) return;
    room = *number;
  }
  auto& state = korvel_op_state(isolate);
  if (auto refused = gate(state, Capability::MapperWrite)) return throw_op_error(isolate, OpError::from(*refused));
  const map::AreaId area = area_from_halves(halves->first, halves->second);
  // Written at once, so a read later in the same script call sees it before
  // the runtime handles the queued action.
  if (state.session.map_location) *state.session.map_location = runtime::Location{area, room};
  queue_own_action(state, session::RuntimeAction::MapLocation{room, area});
}

}  // namespace

OpFamily map_location_ops() {
  return {
      {"op_korvel_mapper_set_current_location", op_korvel_mapper_set_current_location, nullptr},
      {"op_korvel_mapper_get_current_location", op_korvel_mapper_get_current_location, nullptr},
  };
}

}  // namespace korvel::ops
