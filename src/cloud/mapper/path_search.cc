// The two searches of the atlas: Dijkstra over rooms and exits, with the
// goal tested when a room is expanded. Each is bounded by a budget of
// expanded rooms, so an unreachable goal in a large atlas answers "no path"
// in bounded time instead of walking every room (the searches run on the
// session's runtime thread, where game output waits for them).

#include <algorithm>
#include <bit>
#include <cmath>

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

// A cost as a whole number that orders as cost_less does. Costs are sums of
// search_weight values from zero, never below zero (nor minus zero), and
// the bits of such floats order as the numbers do; not-a-number takes the
// top.
std::uint32_t cost_order(float cost) { return std::isnan(cost) ? 0xffff'ffffU : std::bit_cast<std::uint32_t>(cost); }

// A room not in the graph of its area: named by an exit, but not loaded.
constexpr std::uint32_t kNotHeld = 0xffff'ffffU;
constexpr std::uint32_t kUnseen = 0xffff'ffffU;

struct Known {
  std::uint32_t area = 0;  // ordinal in the search's area table
  std::uint32_t index = kNotHeld;  // in the area's graph
  RoomNumber room = 0;
  // The start is its own parent.
  std::uint32_t parent = 0;
  float cost = 0.0F;
};

struct Frontier {
  // cost_order of the room's cost when pushed.
  std::uint32_t order;
  std::uint32_t index;

  // Not-a-number comes back as some not-a-number, which sums the same.
  [[nodiscard]] float cost() const { return std::bit_cast<float>(order); }
};

// The frontier as a four-way heap: half the depth of a binary one, and the
// four children of a node share a cache line, so a pop costs fewer misses.
// The comparisons are of whole numbers, which compile without branches.
class FrontierHeap {
 public:
  [[nodiscard]] bool empty() const { return items_.empty(); }
  [[nodiscard]] const Frontier& top() const { return items_.front(); }

  void push(Frontier f) {
    std::size_t i = items_.size();
    items_.push_back(f);
    while (i > 0) {
      const std::size_t up = (i - 1) / 4;
      if (f.order >= items_[up].order) break;
      items_[i] = items_[up];
      i = up;
    }
    items_[i] = f;
  }

  void pop() {
    const Frontier last = items_.back();
    items_.pop_back();
    const std::size_t n = items_.size();
    if (n == 0) return;
    std::size_t i = 0;
    for (;;) {
      const std::size_t first = 4 * i + 1;
      if (first >= n) break;
      // The first of equal children wins, as a strict comparison keeps it.
      std::size_t best = first;
      std::uint32_t best_order = items_[first].order;
      const std::size_t end = std::min(first + 4, n);
      for (std::size_t c = first + 1; c < end; ++c) {
        const bool less = items_[c].order < best_order;
        best = less ? c : best;
        best_order = less ? items_[c].order : best_order;
      }
      if (best_order >= last.order) break;
      items_[i] = items_[best];
      i = best;
    }
    items_[i] = last;
  }

 private:
  std::vector<Frontier> items_;
};

struct SearchEnd {
  SearchOutcome outcome = SearchOutcome::Unreachable;
  std::uint32_t goal = 0;
  std::size_t expanded = 0;
};

std::uint64_t node_key(std::uint32_t area, RoomNumber room) {
  return (static_cast<std::uint64_t>(area) << 32) | static_cast<std::uint32_t>(room);
}

// Node key to position in the known rooms, for the rooms no graph holds:
// open addressing over one array.
class NodeIndex {
 public:
  NodeIndex() : slots_(64, kEmpty) {}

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

// What one search needs to know of an area, looked up once per area: most
// exits lead into the room's own area, so the hash lookups of the atlas
// (area, ownership, exclusion) are paid per area rather than per exit. An
// enterable area also carries its graph and where the search put each of
// its rooms.
class AreaTable {
 public:
  struct Slot {
    std::uint32_t position = kUnseen;
    float cost = 0.0F;
  };
  struct Entry {
    AreaId id;
    const AreaCache* cache = nullptr;
    const RoomGraph* graph = nullptr;
    bool enterable = false;
    bool owned = false;
    // By graph index: the room's position in the known rooms and its best
    // cost, beside each other so that an exit into a room already reached,
    // most of them, is judged without reading the known rooms. Made on
    // first entry.
    std::vector<Slot> known;
  };

  AreaTable(const AtlasCache& atlas, std::vector<AreaId> allowed) : atlas_(atlas), allowed_(std::move(allowed)) {}

  std::uint32_t ordinal(const AreaId& id) {
    if (last_ < entries_.size() && entries_[last_].id == id) return last_;
    const auto [it, fresh] = ordinals_.try_emplace(id, static_cast<std::uint32_t>(entries_.size()));
    if (fresh) {
      const bool allowed = std::ranges::find(allowed_, id) != allowed_.end();
      const AreaPtr cache = atlas_.get_area(id);
      Entry e{id, cache.get(), nullptr, allowed || !atlas_.area_is_excluded(id), atlas_.is_owned(id), {}};
      if (e.enterable && cache) e.graph = &cache->room_state()->graph();
      entries_.push_back(std::move(e));
    }
    last_ = it->second;
    return last_;
  }
  Entry& operator[](std::uint32_t ordinal) { return entries_[ordinal]; }
  const Entry& operator[](std::uint32_t ordinal) const { return entries_[ordinal]; }

  struct Place {
    std::uint32_t position;
    bool fresh;
    // The room's slot; null for a room no graph holds.
    Slot* slot;
  };
  // The known position of a room, or `next` after putting it there.
  Place place(std::uint32_t area, std::uint32_t index, RoomNumber room, std::uint32_t next) {
    if (index == kNotHeld) {
      const auto [at, fresh] = others_.try_emplace(node_key(area, room), next);
      return {static_cast<std::uint32_t>(at), fresh, nullptr};
    }
    Entry& e = entries_[area];
    if (e.known.empty()) {
      e.graph->prefetch();
      e.known.assign(e.graph->size(), Slot{});
    }
    Slot& slot = e.known[index];
    if (slot.position != kUnseen) return {slot.position, false, &slot};
    slot.position = next;
    return {next, true, &slot};
  }

  std::uint32_t index_of(std::uint32_t area, RoomNumber room) const {
    const RoomGraph* g = entries_[area].graph;
    if (g == nullptr) return kNotHeld;
    return g->find(room).value_or(kNotHeld);
  }

 private:
  const AtlasCache& atlas_;
  std::vector<AreaId> allowed_;
  std::vector<Entry> entries_;
  std::unordered_map<AreaId, std::uint32_t> ordinals_;
  std::uint32_t last_ = 0;
  NodeIndex others_;
};

// The snapshot keeps every area and room alive while the search runs.
const RoomCache* room_of(const AreaTable& areas, const Known& k) {
  if (k.index == kNotHeld) return nullptr;
  return &areas[k.area].graph->room(k.index);
}

template <class Goal>
SearchEnd search(AreaTable& areas, const RoomKey& start, std::size_t budget, std::vector<Known>& known,
                 const Goal& is_goal) {
  FrontierHeap frontier;
  const std::uint32_t start_area = areas.ordinal(start.area_id);
  const std::uint32_t start_index = areas.index_of(start_area, start.room_number);
  known.reserve(std::min<std::size_t>(budget, 1U << 16));
  known.push_back(Known{start_area, start_index, start.room_number, 0, 0.0F});
  (void)areas.place(start_area, start_index, start.room_number, 0);
  frontier.push(Frontier{cost_order(0.0F), 0});
  std::size_t expanded = 0;
  while (!frontier.empty()) {
    const Frontier top = frontier.top();
    frontier.pop();
    if (is_goal(known[top.index])) return SearchEnd{SearchOutcome::Found, top.index, expanded};
    if (cost_order(known[top.index].cost) < top.order) continue;
    if (expanded == budget) return SearchEnd{SearchOutcome::BudgetExhausted, 0, expanded};
    ++expanded;
    const Known from = known[top.index];
    if (from.index == kNotHeld) continue;
    // Copied out: entering a new area below grows the table. The slots'
    // array stays where it is when the table grows, and is made already:
    // `from` was placed in it.
    const RoomGraph& graph = *areas[from.area].graph;
    const bool here_owned = areas[from.area].owned;
    AreaTable::Slot* const here = areas[from.area].known.data();
    const float from_cost = top.cost();
    for (const RoomGraph::Edge* e = graph.edges_begin(from.index); e != graph.edges_end(from.index); ++e) {
      const auto next = static_cast<std::uint32_t>(known.size());
      if ((e->to & RoomGraph::kOutside) == 0) {
        // Most exits stay in the area: the slot is at hand.
        const float cost = from_cost + (here_owned ? e->weight : e->weight * 4.0F);
        AreaTable::Slot& slot = here[e->to];
        if (slot.position == kUnseen) {
          slot.position = next;
          // The number is read only for a room first reached.
          known.push_back(Known{from.area, e->to, graph.number(e->to), top.index, cost});
        } else if (cost_less(cost, slot.cost)) {
          known[slot.position].parent = top.index;
          known[slot.position].cost = cost;
        } else {
          continue;
        }
        slot.cost = cost;
        frontier.push(Frontier{cost_order(cost), slot.position});
        continue;
      }
      const RoomGraph::OutsideTarget& target = graph.outside(e->to);
      const std::uint32_t to_area = areas.ordinal(target.area);
      const AreaTable::Entry& there = areas[to_area];
      if (!there.enterable) continue;
      const std::uint32_t to_index = areas.index_of(to_area, target.room);
      const float cost = from_cost + (there.owned ? e->weight : e->weight * 4.0F);
      const AreaTable::Place at = areas.place(to_area, to_index, target.room, next);
      if (at.fresh) {
        known.push_back(Known{to_area, to_index, target.room, top.index, cost});
      } else if (cost_less(cost, at.slot != nullptr ? at.slot->cost : known[at.position].cost)) {
        known[at.position].parent = top.index;
        known[at.position].cost = cost;
      } else {
        continue;
      }
      if (at.slot != nullptr) at.slot->cost = cost;
      frontier.push(Frontier{cost_order(cost), at.position});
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
  // Parents lead back to the start unless a step could lower a cost below
  // its parent's, which search_weight rules out; the walk is still bounded
  // by the rooms known, so a fault there ends the query, not the program.
  std::uint32_t i = end.goal;
  for (std::size_t steps = 0; steps <= known.size(); ++steps) {
    result.path.push_back(RoomKey{areas[known[i].area].id, known[i].room});
    if (i == 0) {
      std::ranges::reverse(result.path);
      return result;
    }
    i = known[i].parent;
  }
  return PathResult{SearchOutcome::Unreachable, {}, end.expanded};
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
