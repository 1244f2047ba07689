// Map location ops: the session's current map location, read and set by the
// mapper module's `getCurrentLocation` and `setCurrentLocation`. Area ids
// cross as [first half, second half] of the UUID, big-endian, each half a
// number below 2^53 and a BigInt from there on; to JSON as the UUID's text.

#include "core/ops/mapper_args.h"
#include "core/ops/op_bodies.h"

namespace korvel::ops {
namespace {

map::AreaId area_from_halves(std::uint64_t first, std::uint64_t second) {
  map::AreaId area;
  for (std::size_t i = 0; i < 8; ++i) {
    area.value.data[7 - i] = static_cast<std::uint8_t>(first >> (8 * i));
    area.value.data[15 - i] = static_cast<std::uint8_t>(second >> (8 * i));
  }
  return area;
}

}  // namespace

// [area halves, room or null], or null with no location.
v8::Local<v8::Value> current_location(OpCall& call) {
  auto* isolate = call.isolate;
  const auto& cell = call.state.session.map_location;
  if (!cell || !*cell) return v8::Null(isolate);
  const auto& location = **cell;
  // Arrays made whole, so no setter a script put on Array.prototype runs.
  v8::Local<v8::Value> pair[] = {id_pair_value(isolate, location.area.value),
                                 location.room ? v8::Local<v8::Value>(v8::Integer::New(isolate, *location.room))
                                               : v8::Local<v8::Value>(v8::Null(isolate))};
  return v8::Array::New(isolate, pair, 2);
}

void set_current_location(OpCall& call, std::pair<std::uint64_t, std::uint64_t> area_halves,
                          std::optional<std::int32_t> room) {
  const map::AreaId area = area_from_halves(area_halves.first, area_halves.second);
  auto& state = call.state;
  // Written at once, so a read later in the same script call sees it before
  // the runtime handles the queued action.
  if (state.session.map_location) *state.session.map_location = runtime::Location{area, room};
  queue_own_action(state, session::RuntimeAction::MapLocation{room, area});
}

}  // namespace korvel::ops
