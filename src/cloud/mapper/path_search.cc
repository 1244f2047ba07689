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
  std::uint32_t area = 0;  // ordinal in the search's area table
  RoomNumber room = 0;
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

// What one search needs to know of an area, looked up once per area: most
// exits lead into the room's own area, so the hash lookups of the atlas
// (area, ownership, exclusion) are paid per area rather than per exit.
class AreaTable {
 public:
  struct Entry {
    AreaId id;
    const AreaCache* cache = nullptr;
    bool enterable = false;
    bool owned = false;
  };

  AreaTable(const AtlasCache& atlas, std::vector<AreaId> allowed) : atlas_(atlas), allowed_(std::move(allowed)) {}

  std::uint32_t ordinal(const AreaId& id) {
    if (last_ < entries_.size() && entries_[last_].id == id) return last_;
    const auto [it, fresh] = ordinals_.try_emplace(id, static_cast<std::uint32_t>(entries_.size()));
    if (fresh) {
      const bool allowed = std::ranges::find(allowed_, id) != allowed_.end();
      const AreaPtr cache = atlas_.get_area(id);
      entries_.push_back(Entry{id, cache.get(), allowed || !atlas_.area_is_excluded(id), atlas_.is_owned(id)});
    }
    last_ = it->second;
    return last_;
  }
  const Entry& operator[](std::uint32_t ordinal) const { return entries_[ordinal]; }

 private:
  const AtlasCache& atlas_;
  std::vector<AreaId> allowed_;
  std::vector<Entry> entries_;
  std::unordered_map<AreaId, std::uint32_t> ordinals_;
  std::uint32_t last_ = 0;
};

std::uint64_t node_key(std::uint32_t area, RoomNumber room) {
  return (static_cast<std::uint64_t>(area) << 32) | static_cast<std::uint32_t>(room);
}

// The snapshot keeps every area and room alive while the search runs.
const RoomCache* room_of(const AreaTable& areas, const Known& k) {
  const AreaCache* area = areas[k.area].cache;
  if (area == nullptr) return nullptr;
  const auto it = area->rooms().find(k.room);
  return it == area->rooms().end() ? nullptr : it->second.get();
}

// Node key to position in the known rooms: open addressing over one array,
// since a node-based map spends a search's time in malloc and rehashing.
class NodeIndex {
 public:
  NodeIndex() : slots_(1024, kEmpty) {}

  // The position stored under `key`, or `next` after storing it there.
  std::pair<std::size_t, bool> try_emplace(std::uint64_t key, std::size_t next) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    std::size_t i = probe(key);
    if (slots_[i].key == key && slots_[i].position != kNone) return {slots_[i].position, false};
    slots_[i] = Slot{key, next};
    ++size_;
    return {next, true};
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Slot {
    std::uint64_t key;
    std::size_t position;
  };
  static constexpr Slot kEmpty{0, kNone};

  std::size_t probe(std::uint64_t key) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ULL) >> 20) & mask;
    while (slots_[i].position != kNone && slots_[i].key != key) i = (i + 1) & mask;
    return i;
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, kEmpty);
    for (const Slot& s : old) {
      if (s.position != kNone) slots_[probe(s.key)] = s;
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

template <class Goal>
SearchEnd search(AreaTable& areas, const RoomKey& start, std::size_t budget, std::vector<Known>& known,
                 const Goal& is_goal) {
  NodeIndex index;
  std::priority_queue<Frontier, std::vector<Frontier>, FrontierAfter> frontier;
  const std::uint32_t start_area = areas.ordinal(start.area_id);
  known.push_back(Known{start_area, start.room_number, 0, false, 0.0F});
  (void)index.try_emplace(node_key(start_area, start.room_number), 0);
  frontier.push(Frontier{0.0F, 0});
  std::size_t expanded = 0;
  while (!frontier.empty()) {
    const Frontier top = frontier.top();
    frontier.pop();
    if (is_goal(known[top.index])) return SearchEnd{SearchOutcome::Found, top.index, expanded};
    if (cost_less(known[top.index].cost, top.cost)) continue;
    if (expanded == budget) return SearchEnd{SearchOutcome::BudgetExhausted, 0, expanded};
    ++expanded;
    const RoomCache* room = room_of(areas, known[top.index]);
    if (room == nullptr) continue;
    for (const ExitCache& exit : room->exits) {
      if (!exit.to_area_id || !exit.to_room_number) continue;
      const std::uint32_t to_area = areas.ordinal(*exit.to_area_id);
      const AreaTable::Entry& entry = areas[to_area];
      if (!entry.enterable) continue;
      const float cost = top.cost + (entry.owned ? exit.weight : exit.weight * 4.0F);
      const auto [at, fresh] = index.try_emplace(node_key(to_area, *exit.to_room_number), known.size());
      if (fresh) {
        known.push_back(Known{to_area, *exit.to_room_number, top.index, true, cost});
      } else if (cost_less(cost, known[at].cost)) {
        known[at].parent = top.index;
        known[at].cost = cost;
      } else {
        continue;
      }
      frontier.push(Frontier{cost, at});
    }
  }
  return SearchEnd{SearchOutcome::Unreachable, 0, expanded};
}

}  // namespace

PathResult AtlasCache::get_path_between_rooms(const RoomKey& start, const RoomKey& goal, std::size_t budget) const {
  AreaTable areas(*this, {start.area_id, goal.area_id});
  const std::uint32_t goal_area = areas.ordinal(goal.area_id);
  std::vector<Known> known;
  const SearchEnd end = search(areas, start, budget, known, [&](const Known& k) {
    return k.area == goal_area && k.room == goal.room_number;
  });
  PathResult result{end.outcome, {}, end.expanded};
  if (end.outcome != SearchOutcome::Found) return result;
  for (std::size_t i = end.goal;; i = known[i].parent) {
    result.path.push_back(RoomKey{areas[known[i].area].id, known[i].room});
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
  AreaTable areas(*this, {start.area_id});
  const auto matches = [&](const Known& k) {
    const RoomCache* room = room_of(areas, k);
    if (room == nullptr) return false;
    const auto has = [&](const std::string& t) { return room->tags.contains(t); };
    return std::ranges::all_of(want, has) && std::ranges::none_of(refuse, has);
  };
  std::vector<Known> known;
  const SearchEnd end = search(areas, start, budget, known, matches);
  NearestResult result{end.outcome, std::nullopt, end.expanded};
  if (end.outcome == SearchOutcome::Found) result.room = RoomKey{areas[known[end.goal].area].id, known[end.goal].room};
  return result;
}

}  // namespace korvel::mapper
