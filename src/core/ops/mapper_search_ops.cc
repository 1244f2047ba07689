// Paths and room searches over the current atlas snapshot. A graph search
// that finds its answer tells the interface which area it led into; only the
// user's own modules do, since what the interface then does (binding the
// area to the server) writes the map scopes, which a package that may only
// read maps must not change.

#include <functional>
#include <queue>
#include <unordered_map>

#include <fmt/format.h>

#include "cloud/mapper/mapper.h"
#include "cloud/mapper/room_graph.h"
#include "core/ops/mapper_bodies.h"

namespace korvel::ops {
namespace {

// A search that ran out of rooms to expand has not shown that there is no
// answer; the script is told so rather than handed "none".
inline constexpr std::string_view kSearchLimit =
    "the map search stopped at its limit of {} rooms before finding an answer";

OpError search_limit(std::size_t budget) { return OpError::error(fmt::format(fmt::runtime(kSearchLimit), budget)); }

void notice_navigation(OpCall& call, const map::AreaId& area) {
  if (!call.state.isolate.is_main()) return;
  queue_own_action(call.state, session::RuntimeAction::MapNotice1{session::MapNotice1Record{area}});
}

v8::Local<v8::Value> hits_value(v8::Isolate* isolate, const std::vector<mapper::RoomHit>& hits) {
  std::vector<v8::Local<v8::Value>> out;
  out.reserve(hits.size());
  for (const auto& hit : hits) out.push_back(room_pair(isolate, map::RoomKey{hit.area_id, hit.room->room_number}));
  return v8::Array::New(isolate, out.data(), out.size());
}

// Cheapest first from `start` until a loaded room of `target`; an excluded
// area is entered only when it is the target's or the start's.
mapper::NearestResult nearest_in_area(const mapper::AtlasCache& atlas, const map::RoomKey& start,
                                      const map::AreaId& target, std::size_t budget) {
  using Entry = std::pair<float, map::RoomKey>;
  const auto later = [](const Entry& a, const Entry& b) { return a.first > b.first; };
  std::priority_queue<Entry, std::vector<Entry>, decltype(later)> queue(later);
  std::unordered_map<map::RoomKey, float, map::RoomKeyHash> best;
  best.emplace(start, 0.0F);
  queue.emplace(0.0F, start);
  std::size_t expanded = 0;
  while (!queue.empty()) {
    const auto [cost, key] = queue.top();
    queue.pop();
    const mapper::RoomPtr room = atlas.find_room(key);
    if (key.area_id == target && room) return {mapper::SearchOutcome::Found, key, expanded};
    if (cost > best[key] || !room) continue;
    if (expanded == budget) return {mapper::SearchOutcome::BudgetExhausted, {}, expanded};
    ++expanded;
    for (const mapper::ExitCache& e : room->exits) {
      if (!e.to_area_id || !e.to_room_number) continue;
      const map::AreaId& to = *e.to_area_id;
      if (to != target && to != start.area_id && atlas.area_is_excluded(to)) continue;
      const float weight = mapper::search_weight(e.weight);
      const float step = atlas.is_owned(to) ? weight : weight * 4.0F;
      const map::RoomKey next{to, *e.to_room_number};
      const float reached = cost + step;
      auto [it, fresh] = best.try_emplace(next, reached);
      if (!fresh) {
        if (reached >= it->second) continue;
        it->second = reached;
      }
      queue.emplace(reached, next);
    }
  }
  return {mapper::SearchOutcome::Unreachable, {}, expanded};
}

}  // namespace

MapValue get_path_between_rooms(OpCall& call, map::AreaId from_area, std::int32_t from_room, map::AreaId to_area,
                                std::int32_t to_room) {
  // A path may run through any area.
  auto m = loaded_mapper(call.isolate, nullptr);
  if (!m) return std::unexpected(std::move(m.error()));
  const std::size_t budget = mapper_state(call.isolate).search_budget;
  const mapper::PathResult found = (*m)->get_current_atlas()->get_path_between_rooms(
      map::RoomKey{from_area, from_room}, map::RoomKey{to_area, to_room}, budget);
  if (found.outcome == mapper::SearchOutcome::BudgetExhausted) return std::unexpected(search_limit(budget));
  if (found.outcome != mapper::SearchOutcome::Found || found.path.empty()) {
    return v8::Local<v8::Value>(v8::Array::New(call.isolate, 0));
  }
  notice_navigation(call, to_area);
  // A path stays in one area for many rooms: those share one frozen id pair,
  // made once, instead of two BigInts and an array each.
  MapperState& state = mapper_state(call.isolate);
  std::vector<v8::Local<v8::Value>> out;
  out.reserve(found.path.size());
  const map::AreaId* area = nullptr;
  v8::Local<v8::Value> id;
  for (const map::RoomKey& key : found.path) {
    if (area == nullptr || *area != key.area_id) {
      area = &key.area_id;
      id = state.own_id_pair(call.isolate, key.area_id.value);
    }
    v8::Local<v8::Value> pair[] = {id, v8::Integer::New(call.isolate, key.room_number)};
    out.push_back(v8::Array::New(call.isolate, pair, 2));
  }
  return v8::Local<v8::Value>(v8::Array::New(call.isolate, out.data(), out.size()));
}

MapValue find_nearest_room_with_tags(OpCall& call, map::AreaId area, std::int32_t room,
                                     std::vector<std::string>&& all, std::vector<std::string>&& none) {
  auto m = loaded_mapper(call.isolate, nullptr);
  if (!m) return std::unexpected(std::move(m.error()));
  const std::size_t budget = mapper_state(call.isolate).search_budget;
  const mapper::NearestResult found =
      (*m)->get_current_atlas()->find_nearest_room_matching_tags(map::RoomKey{area, room}, all, none, budget);
  if (found.outcome == mapper::SearchOutcome::BudgetExhausted) return std::unexpected(search_limit(budget));
  if (!found.room) return v8::Local<v8::Value>(v8::Null(call.isolate));
  notice_navigation(call, found.room->area_id);
  return room_pair(call.isolate, *found.room);
}

MapValue find_nearest_room_in_area(OpCall& call, map::AreaId area, std::int32_t room, map::AreaId target) {
  auto m = loaded_mapper(call.isolate, nullptr);
  if (!m) return std::unexpected(std::move(m.error()));
  const std::size_t budget = mapper_state(call.isolate).search_budget;
  const mapper::NearestResult found =
      nearest_in_area(*(*m)->get_current_atlas(), map::RoomKey{area, room}, target, budget);
  if (found.outcome == mapper::SearchOutcome::BudgetExhausted) return std::unexpected(search_limit(budget));
  if (!found.room) return v8::Local<v8::Value>(v8::Null(call.isolate));
  notice_navigation(call, found.room->area_id);
  return room_pair(call.isolate, *found.room);
}

MapValue list_rooms_by_title_and_description(OpCall& call, std::string&& title, std::string&& description) {
  const auto& map = mapper_state(call.isolate).map();
  if (!map) return v8::Local<v8::Value>(v8::Array::New(call.isolate, 0));
  auto m = loaded_mapper(call.isolate, nullptr);
  if (!m) return std::unexpected(std::move(m.error()));
  const std::string key = title + "\r\n" + description;
  return hits_value(call.isolate, (*m)->get_current_atlas()->rooms_by_text(key));
}

MapValue list_rooms_by_title_description_and_visible_exits(OpCall& call, std::string&& title,
                                                           std::string&& description, mapper::ExitBitfield exits) {
  const auto& map = mapper_state(call.isolate).map();
  if (!map) return v8::Local<v8::Value>(v8::Array::New(call.isolate, 0));
  auto m = loaded_mapper(call.isolate, nullptr);
  if (!m) return std::unexpected(std::move(m.error()));
  const std::string key = title + "\r\n" + description;
  return hits_value(call.isolate, (*m)->get_current_atlas()->rooms_by_exits_and_text(exits, key));
}

}  // namespace korvel::ops
