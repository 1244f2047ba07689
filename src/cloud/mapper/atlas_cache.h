#pragma once

// The mapper's snapshot of every loaded area, with atlas-wide room indexes
// (by combined text, by text and visible exits, by external id), the user's
// own areas and the exclusion sets. A snapshot never changes; every change
// builds a new one. Building from another snapshot touches only the areas
// that changed: the indexes are persistent maps (hashed_bag.h) that share
// whatever an edit leaves alone, so an edit costs what its area costs, not
// what the atlas holds.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cloud/map/room_key.h"
#include "cloud/mapper/area_cache.h"
#include "cloud/mapper/cache_fwd.h"
#include "cloud/mapper/hashed_bag.h"

namespace korvel::mapper {

using map::RoomKey;
using map::RoomKeyHash;

struct Exclusions {
  std::shared_ptr<const AreaIdSet> disabled_areas = std::make_shared<const AreaIdSet>();
  std::shared_ptr<const AtlasIdSet> excluded_atlases = std::make_shared<const AtlasIdSet>();
  std::shared_ptr<const AreaIdSet> excluded_areas = std::make_shared<const AreaIdSet>();

  // The map scope's verdict; the disabled set plays no part.
  bool scope_excludes(const AreaId& area, const AreaMeta& meta) const;
};

// A room found through an index.
struct RoomHit {
  AreaId area_id;
  RoomPtr room;
};

using AreaMap = std::unordered_map<AreaId, AreaPtr>;

// How far a search may go before it answers "no path": every room of a
// 1,000,000-room atlas, which a search expands in about 100 ms.
inline constexpr std::size_t kDefaultSearchBudget = 1'000'000;

enum class SearchOutcome : std::uint8_t {
  Found,
  // Every room reachable from the start was expanded.
  Unreachable,
  // The budget of expanded rooms ran out first.
  BudgetExhausted,
};

struct PathResult {
  SearchOutcome outcome = SearchOutcome::Unreachable;
  // Start to goal, both included; empty unless found.
  std::vector<RoomKey> path;
  std::size_t expanded = 0;
};

struct NearestResult {
  SearchOutcome outcome = SearchOutcome::Unreachable;
  std::optional<RoomKey> room;
  std::size_t expanded = 0;
};

class AtlasCache {
 public:
  struct AreaSlot {
    AreaPtr cache;
    bool owned = false;
    bool scope_excluded = false;
    // Neither disabled nor scope-excluded.
    bool active = false;
  };

  AtlasCache() = default;
  static AtlasCache new_with_exclusions(AreaMap areas, Exclusions exclusions);

  // insert_area and add_area have one effect: the id maps to the cache.
  AtlasCache insert_area(const AreaId& id, AreaPtr area) const;
  AtlasCache add_area(const AreaId& id, AreaPtr area) const { return insert_area(id, std::move(area)); }
  // The exclusion sets keep the id.
  AtlasCache delete_area(const AreaId& id) const;
  // Each id maps to its cache, or goes where the cache is none, under
  // `exclusions`.
  AtlasCache with_area_changes(const std::vector<std::pair<AreaId, AreaPtr>>& changes, Exclusions exclusions) const;
  AtlasCache with_disabled_areas(std::shared_ptr<const AreaIdSet> disabled) const;
  AtlasCache with_exclusions(Exclusions exclusions) const;

  const std::unordered_map<AreaId, AreaSlot>& areas() const { return *areas_; }
  AreaPtr get_area(const AreaId& id) const;
  bool area_is_excluded(const AreaId& id) const;
  bool is_owned(const AreaId& id) const;
  const Exclusions& exclusions() const { return exclusions_; }

  // Rooms of every loaded area, excluded ones included.
  RoomPtr find_room(const RoomKey& key) const;
  // Exact bytes; owned areas' rooms first. Active areas only.
  std::vector<RoomHit> rooms_by_text(std::string_view title_and_description) const;
  std::vector<RoomHit> rooms_by_exits_and_text(ExitBitfield visible_exits, std::string_view title_and_description) const;
  // An owned area's room wins; among equals the first put in.
  std::optional<RoomHit> room_by_external_id(std::string_view external_id) const;
  // Rooms of scope-excluded areas: mapped already in another server's map.
  std::optional<RoomHit> excluded_room_by_external_id(std::string_view external_id) const;

  // Dijkstra over exits; a step into an area the user does not own costs
  // four times the exit's weight. The start's and goal's areas are entered
  // even when excluded. At most `budget` rooms are expanded.
  PathResult get_path_between_rooms(const RoomKey& start, const RoomKey& goal,
                                    std::size_t budget = kDefaultSearchBudget) const;
  // The cheapest room to reach whose tags hold every required and no
  // excluded tag (both normalised first); none for two empty lists.
  NearestResult find_nearest_room_matching_tags(const RoomKey& start, const std::vector<std::string>& required,
                                                const std::vector<std::string>& excluded,
                                                std::size_t budget = kDefaultSearchBudget) const;

  struct TextEntry {
    std::uint64_t hash = 0;
    AreaId area_id;
    RoomPtr room;
    bool owned = false;
  };

 private:
  struct Editors;
  AreaSlot slot_for(const AreaId& id, AreaPtr area) const;
  AtlasCache replace_slots(const std::vector<std::pair<AreaId, std::optional<AreaSlot>>>& changes,
                           Exclusions exclusions) const;

  std::shared_ptr<const std::unordered_map<AreaId, AreaSlot>> areas_ =
      std::make_shared<const std::unordered_map<AreaId, AreaSlot>>();
  HashedBag<TextEntry> by_exits_and_text_;
  HashedBag<TextEntry> by_text_;
  HashedBag<TextEntry> by_external_id_;
  HashedBag<TextEntry> excluded_by_external_id_;
  Exclusions exclusions_;
};

}  // namespace korvel::mapper
