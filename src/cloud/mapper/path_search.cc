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

// A cost as a whole number that orders costs with not-a-number above every
// number. Costs are sums of search_weight values from zero, never below
// zero (nor minus zero), and the bits of such floats order as the numbers
// do. Whole numbers compare without the branches a test for not-a-number
// takes.
std::uint32_t cost_order(float cost) { return std::isnan(cost) ? 0xffff'ffffU : std::bit_cast<std::uint32_t>(cost); }
// Not-a-number comes back as some not-a-number, which sums the same.
float order_cost(std::uint32_t order) { return std::bit_cast<float>(order); }

// A room the search has reached: its area's ordinal in the search's area
// table and its index in that area's graph, or kLoose plus its position
// among the loose rooms (those no graph holds: named by an exit, but not
// loaded).
constexpr std::uint32_t kNotHeld = 0xffff'ffffU;
constexpr std::uint32_t kLoose = 0x8000'0000U;
constexpr std::uint32_t kUnseen = 0xffff'ffffU;

struct Node {
  std::uint32_t area = 0;
  std::uint32_t index = 0;

  [[nodiscard]] bool loose() const { return (index & kLoose) != 0; }
  friend bool operator==(const Node&, const Node&) = default;
};

struct Frontier {
  // The room's cost when pushed, as cost_order.
  std::uint32_t order;
  Node node;
};

// The frontier as a four-way heap: half the depth of a binary one, and the
// four children of a node sit side by side, so a pop costs fewer misses.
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
  Node goal;
  std::size_t expanded = 0;
};

std::uint64_t node_key(std::uint32_t area, RoomNumber room) {
  return (static_cast<std::uint64_t>(area) << 32) | static_cast<std::uint32_t>(room);
}

// Area ordinal and room number to position among the loose rooms: open
// addressing over one array.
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
// enterable area also carries its graph and the search's record of each of
// its rooms reached, by graph index: that keeps the records of an area
// together, where the search's sweep and the path's walk back find them.
class AreaTable {
 public:
  // A room's best cost so far (as cost_order) and the room it is reached
  // from; the start is its own parent.
  struct Slot {
    std::uint32_t order = 0;
    Node parent{kUnseen, kUnseen};

    [[nodiscard]] bool seen() const { return parent.area != kUnseen; }
  };
  struct Loose {
    RoomNumber room = 0;
    Slot slot;
  };
  struct Entry {
    AreaId id;
    const AreaCache* cache = nullptr;
    const RoomGraph* graph = nullptr;
    bool enterable = false;
    bool owned = false;
    // Made on first entry.
    std::vector<Slot> slots;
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
  const Entry& operator[](std::uint32_t ordinal) const { return entries_[ordinal]; }

  // The slots of an area whose graph holds a room reached. They stay where
  // they are when the table grows.
  Slot* slots(std::uint32_t area) {
    Entry& e = entries_[area];
    if (e.slots.empty()) {
      e.graph->prefetch();
      e.slots.assign(e.graph->size(), Slot{});
    }
    return e.slots.data();
  }
  // The node of a room, with a slot for it.
  Node node(std::uint32_t area, std::uint32_t index, RoomNumber room) {
    if (index != kNotHeld) {
      (void)slots(area);
      return Node{area, index};
    }
    const auto [at, fresh] = loose_index_.try_emplace(node_key(area, room), loose_.size());
    if (fresh) loose_.push_back(Loose{room, Slot{}});
    return Node{area, kLoose | static_cast<std::uint32_t>(at)};
  }
  Slot& slot(Node n) {
    if (n.loose()) return loose_[n.index & ~kLoose].slot;
    return entries_[n.area].slots[n.index];
  }
  const Slot& slot(Node n) const {
    if (n.loose()) return loose_[n.index & ~kLoose].slot;
    return entries_[n.area].slots[n.index];
  }
  RoomNumber room_number(Node n) const {
    if (n.loose()) return loose_[n.index & ~kLoose].room;
    return entries_[n.area].graph->number(n.index);
  }
  std::uint32_t tag_mark(Node n) const { return entries_[n.area].graph->tag_mark(n.index); }
  // The snapshot keeps every area and room alive while the search runs.
  const RoomCache* room(Node n) const {
    if (n.loose()) return nullptr;
    return &entries_[n.area].graph->room(n.index);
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
  std::vector<Loose> loose_;
  NodeIndex loose_index_;
};

// Lowers the slot's cost to `order` from `from`, or reports that it was as
// low already; a room first seen takes any cost.
bool improve(AreaTable::Slot& slot, std::uint32_t order, Node from) {
  if (slot.seen() && order >= slot.order) return false;
  slot.order = order;
  slot.parent = from;
  return true;
}

struct Searched {
  SearchEnd end;
  Node start;
};

template <class Goal>
Searched search(AreaTable& areas, const RoomKey& start, std::size_t budget, const Goal& is_goal) {
  FrontierHeap frontier;
  const std::uint32_t start_area = areas.ordinal(start.area_id);
  const std::uint32_t start_index = areas.index_of(start_area, start.room_number);
  const Node start_node = areas.node(start_area, start_index, start.room_number);
  areas.slot(start_node) = AreaTable::Slot{cost_order(0.0F), start_node};
  frontier.push(Frontier{cost_order(0.0F), start_node});
  std::size_t expanded = 0;
  while (!frontier.empty()) {
    const Frontier top = frontier.top();
    frontier.pop();
    if (is_goal(top.node)) return {SearchEnd{SearchOutcome::Found, top.node, expanded}, start_node};
    if (areas.slot(top.node).order < top.order) continue;
    if (expanded == budget) return {SearchEnd{SearchOutcome::BudgetExhausted, {}, expanded}, start_node};
    ++expanded;
    if (top.node.loose()) continue;
    // Copied out: entering a new area below grows the table. The slots stay
    // where they are.
    const std::uint32_t here_area = top.node.area;
    const RoomGraph& graph = *areas[here_area].graph;
    const bool here_owned = areas[here_area].owned;
    AreaTable::Slot* const here = areas.slots(here_area);
    const float from_cost = order_cost(top.order);
    for (const RoomGraph::Edge* e = graph.edges_begin(top.node.index); e != graph.edges_end(top.node.index); ++e) {
      if ((e->to & RoomGraph::kOutside) == 0) {
        // Most exits stay in the area: the slot is at hand.
        const std::uint32_t order = cost_order(from_cost + (here_owned ? e->weight : e->weight * 4.0F));
        if (improve(here[e->to], order, top.node)) {
          // Its exits are read when it is expanded, after the rooms ahead of
          // it in the frontier: asked for now, they are there by then.
          __builtin_prefetch(graph.edges_begin(e->to));
          frontier.push(Frontier{order, Node{here_area, e->to}});
        }
        continue;
      }
      const RoomGraph::OutsideTarget& target = graph.outside(e->to);
      const std::uint32_t to_area = areas.ordinal(target.area);
      if (!areas[to_area].enterable) continue;
      const std::uint32_t order = cost_order(from_cost + (areas[to_area].owned ? e->weight : e->weight * 4.0F));
      const Node to = areas.node(to_area, areas.index_of(to_area, target.room), target.room);
      if (improve(areas.slot(to), order, top.node)) frontier.push(Frontier{order, to});
    }
  }
  return {SearchEnd{SearchOutcome::Unreachable, {}, expanded}, start_node};
}

}  // namespace

PathResult AtlasCache::get_path_between_rooms(const RoomKey& start, const RoomKey& goal, std::size_t budget) const {
  AreaTable areas(*this, {start.area_id, goal.area_id});
  const std::uint32_t goal_area = areas.ordinal(goal.area_id);
  const auto [end, first] = search(areas, start, budget, [&](Node n) {
    return n.area == goal_area && areas.room_number(n) == goal.room_number;
  });
  PathResult result{end.outcome, {}, end.expanded};
  if (end.outcome != SearchOutcome::Found) return result;
  // Parents lead back to the start unless a step could lower a cost below
  // its parent's, which search_weight rules out; the walk is still bounded,
  // by the rooms expanded (every parent was), so a fault there ends the
  // query, not the program.
  Node n = end.goal;
  for (std::size_t steps = 0; steps <= end.expanded; ++steps) {
    result.path.push_back(RoomKey{areas[n.area].id, areas.room_number(n)});
    if (n == first) {
      std::ranges::reverse(result.path);
      return result;
    }
    n = areas.slot(n).parent;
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
  std::uint32_t wanted = 0;
  for (const std::string& t : want) wanted |= RoomGraph::tag_bits(t);
  std::uint32_t refused = 0;
  for (const std::string& t : refuse) refused |= RoomGraph::tag_bits(t);
  const auto matches = [&](Node n) {
    if (n.loose()) return false;
    // The marks settle most rooms without reading them: one that lacks a
    // bit of a wanted tag, or, when none is wanted, has no bit of a
    // refused one.
    const std::uint32_t mark = areas.tag_mark(n);
    if ((mark & wanted) != wanted) return false;
    if (want.empty() && (mark & refused) == 0) return true;
    const RoomCache* room = areas.room(n);
    const auto has = [&](const std::string& t) { return room->tags.contains(t); };
    return std::ranges::all_of(want, has) && std::ranges::none_of(refuse, has);
  };
  const auto [end, first] = search(areas, start, budget, matches);
  NearestResult result{end.outcome, std::nullopt, end.expanded};
  if (end.outcome == SearchOutcome::Found) result.room = RoomKey{areas[end.goal.area].id, areas.room_number(end.goal)};
  return result;
}

}  // namespace korvel::mapper
