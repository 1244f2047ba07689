// The two searches of the atlas: Dijkstra over rooms and exits, with the
// goal tested when a room is expanded. Each is bounded by a budget of
// expanded rooms, so an unreachable goal in a large atlas answers "no path"
// in bounded time instead of walking every room (the searches run on the
// session's runtime thread, where game output waits for them).

#include <algorithm>
#include <cmath>
#include <queue>

#include "cloud/mapper/atlas_cache.h"
#include "cloud/mapper/tags.h"

namespace korvel::mapper {

namespace {

// Not-a-number counts as larger than every number.
bool cost_less(float a, float b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

struct Known {
  RoomKey key;
  std::size_t parent = 0;
  bool has_parent = false;
  float cost = 0.0F;
};

struct Frontier {
  float cost;
  std::size_t index;
};
struct FrontierAfter {
  bool operator()(const Frontier& a, const Frontier& b) const { return cost_less(b.cost, a.cost); }
};

struct SearchEnd {
  SearchOutcome outcome = SearchOutcome::Unreachable;
  std::size_t goal = 0;
  std::size_t expanded = 0;
};

// `allowed` are areas entered despite exclusion (at most two).
template <class Goal>
SearchEnd search(const AtlasCache& atlas, const RoomKey& start, const AreaId* allowed, std::size_t allowed_count,
                 std::size_t budget, std::vector<Known>& known, const Goal& is_goal) {
  std::unordered_map<RoomKey, std::size_t, RoomKeyHash> index;
  std::priority_queue<Frontier, std::vector<Frontier>, FrontierAfter> frontier;
  known.push_back(Known{start, 0, false, 0.0F});
  index.emplace(start, 0);
  frontier.push(Frontier{0.0F, 0});
  const auto is_allowed = [&](const AreaId& a) {
    for (std::size_t i = 0; i < allowed_count; ++i) {
      if (allowed[i] == a) return true;
    }
    return false;
  };
  SearchEnd end;
  while (!frontier.empty()) {
    const Frontier top = frontier.top();
    frontier.pop();
    if (is_goal(known[top.index].key)) return SearchEnd{SearchOutcome::Found, top.index, end.expanded};
    if (cost_less(known[top.index].cost, top.cost)) continue;
    if (end.expanded == budget) return SearchEnd{SearchOutcome::BudgetExhausted, 0, end.expanded};
    ++end.expanded;
    const RoomPtr room = atlas.find_room(known[top.index].key);
    if (!room) continue;
    for (const ExitCache& exit : room->exits) {
      if (!exit.to_area_id || !exit.to_room_number) continue;
      const AreaId& to_area = *exit.to_area_id;
      if (atlas.area_is_excluded(to_area) && !is_allowed(to_area)) continue;
      const float step = atlas.is_owned(to_area) ? exit.weight : exit.weight * 4.0F;
      const float cost = top.cost + step;
      const RoomKey target{to_area, *exit.to_room_number};
      const auto [it, fresh] = index.try_emplace(target, known.size());
      if (fresh) {
        known.push_back(Known{target, top.index, true, cost});
      } else if (cost_less(cost, known[it->second].cost)) {
        known[it->second] = Known{target, top.index, true, cost};
      } else {
        continue;
      }
      frontier.push(Frontier{cost, it->second});
    }
  }
  return end;
}

}  // namespace

PathResult AtlasCache::get_path_between_rooms(const RoomKey& start, const RoomKey& goal, std::size_t budget) const {
  const AreaId allowed[2] = {start.area_id, goal.area_id};
  std::vector<Known> known;
  const SearchEnd end = search(*this, start, allowed, 2, budget, known, [&](const RoomKey& k) { return k == goal; });
  PathResult result{end.outcome, {}, end.expanded};
  if (end.outcome != SearchOutcome::Found) return result;
  for (std::size_t i = end.goal;; i = known[i].parent) {
    result.path.push_back(known[i].key);
    if (!known[i].has_parent) break;
  }
  std::ranges::reverse(result.path);
  return result;
}

NearestResult AtlasCache::find_nearest_room_matching_tags(const RoomKey& start, const std::vector<std::string>& required,
                                                          const std::vector<std::string>& excluded,
                                                          std::size_t budget) const {
  const std::vector<std::string> want = normalize_filter_tags(required);
  const std::vector<std::string> refuse = normalize_filter_tags(excluded);
  if (want.empty() && refuse.empty()) return NearestResult{};
  const auto matches = [&](const RoomKey& k) {
    const RoomPtr room = find_room(k);
    if (!room) return false;
    for (const std::string& t : want) {
      if (!room->tags.contains(t)) return false;
    }
    for (const std::string& t : refuse) {
      if (room->tags.contains(t)) return false;
    }
    return true;
  };
  std::vector<Known> known;
  const SearchEnd end = search(*this, start, &start.area_id, 1, budget, known, matches);
  NearestResult result{end.outcome, std::nullopt, end.expanded};
  if (end.outcome == SearchOutcome::Found) result.room = known[end.goal].key;
  return result;
}

}  // namespace korvel::mapper
