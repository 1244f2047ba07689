/*
 * Holds a map's areas together with hash indexes over their rooms, and answers lookups by room
 * key, by title and description, by visible exits with that text, and by external id. An area's
 * slot carries its standing (owned, active, scope-excluded), which decides the indexes its rooms
 * enter. Edits become a list of slot changes that replace_slots applies to a copy, giving a new
 * AtlasCache and leaving the old one as it was; a large first load fills the indexes in bulk on
 * two threads instead. Lookups check the text itself after the hash, since hashes can collide.
 */
#include "cloud/mapper/atlas_cache.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <functional>
#include <span>
#include <thread>

namespace korvel::mapper {

namespace {

using TextEntry = AtlasCache::TextEntry;
using AreaSlot = AtlasCache::AreaSlot;

// The bags take their slot from the top 16 bits: spread them.
std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// A hash of bytes given in several runs, the same however they are cut: a room's
// key (its title, CR LF and description) is hashed without being made.
class RunsHash {
 public:
  // Between calls word_ holds the filled_ bytes, fewer than eight, that make no whole word yet.
  // "ab" then "cdefghij" completes the word "abcdefgh" and leaves "ij", just as "abcdefghij" in
  // one call does.
  RunsHash& add(std::string_view bytes) {
    const char* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0 && filled_ != 0) {
      put(*at++);
      --left;
    }
    for (; left >= 8; at += 8, left -= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, at, 8);
      // put() places the first byte lowest, so a word read whole needs the same order, or the cut
      // between runs would change the hash.
      if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
      step(word);
    }
    while (left-- > 0) put(*at++);
    length_ += bytes.size();
    return *this;
  }
  std::uint64_t done() const {
    std::uint64_t state = state_;
    // The unfinished word is mixed like a full one padded with zero bytes. The length tells such
    // texts apart: "a" and "a" followed by a zero byte give the same word, but lengths 1 and 2.
    if (filled_ != 0) state = std::rotl(state ^ (word_ * 0x9e3779b97f4a7c15ULL), 29) * 0xbf58476d1ce4e5b9ULL;
    return state ^ length_;
  }

 private:
  void put(char c) {
    word_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << (8 * filled_);
    if (++filled_ == 8) {
      step(word_);
      word_ = 0;
      filled_ = 0;
    }
  }
  void step(std::uint64_t word) { state_ = std::rotl(state_ ^ (word * 0x9e3779b97f4a7c15ULL), 29) * 0xbf58476d1ce4e5b9ULL; }

  std::uint64_t state_ = 0x243f6a8885a308d3ULL;
  std::uint64_t word_ = 0;
  unsigned filled_ = 0;
  std::uint64_t length_ = 0;
};

std::uint64_t raw_hash(std::string_view text) { return RunsHash().add(text).done(); }
std::uint64_t raw_room_hash(const RoomCache& room) {
  return RunsHash().add(room.title).add("\r\n").add(room.description).done();
}
std::uint64_t text_key(std::uint64_t raw) { return mix(raw); }
std::uint64_t exits_text_key(ExitBitfield bits, std::uint64_t raw) {
  return mix(raw ^ (static_cast<std::uint64_t>(bits) * 0x9e3779b97f4a7c15ULL));
}
// A lookup text of title, CR LF and description gets the key that raw_room_hash and text_key give
// the room, which is what lets rooms_by_text find it.
std::uint64_t text_hash(std::string_view text) { return text_key(raw_hash(text)); }

// An area without access data counts as the viewer's own.
bool owned_by_viewer(const AreaMeta& meta) { return !meta.access || meta.access->is_owner; }

AreaSlot make_slot(const AreaId& id, AreaPtr area, const Exclusions& exclusions) {
  AreaSlot slot;
  slot.owned = owned_by_viewer(area->meta());
  slot.scope_excluded = exclusions.scope_excludes(id, area->meta());
  // An area that is only disabled is neither active nor scope-excluded, so its rooms are in none
  // of the indexes.
  slot.active = !slot.scope_excluded && !exclusions.disabled_areas->contains(id);
  slot.cache = std::move(area);
  return slot;
}

// The flags decide which indexes hold an area's rooms and whether they lie in the owned part;
// while they agree, entries already in place stay valid.
bool same_standing(const AreaSlot& a, const AreaSlot& b) {
  return a.owned == b.owned && a.active == b.active && a.scope_excluded == b.scope_excluded;
}

// One index's edits, gathered by key and applied when the edit commits: a
// key many rooms share (rooms of one title and description) then costs its
// list once per commit, not once for every room put in or taken out.
//
// Where `owned_first`, each key's list holds the owned areas' rooms first,
// then the others, each part in the order put in; otherwise it is in the
// order put in. Taking out removes what was put in before it, not after.
class IndexEdits {
 public:
  IndexEdits(const HashedBag<TextEntry>& base, bool owned_first) : editor_(base), owned_first_(owned_first) {}

  void add(TextEntry entry) {
    // Copied out before the entry is moved. Orders start at 1, leaving 0 for entries held before
    // this commit.
    const std::uint64_t hash = entry.hash;
    keys_[hash].added.push_back(Added{std::move(entry), ++order_});
  }
  void remove(std::uint64_t hash, const AreaId& area, const RoomPtr& room) {
    // Only the address is kept, and it is compared, never followed; the room has to stay alive
    // until commit() so that no new room can take its address.
    keys_[hash].removed.push_back(Removed{room.get(), area, ++order_});
  }

  HashedBag<TextEntry> commit() && {
    for (auto& [hash, edits] : keys_) apply(editor_.slot(hash), hash, edits);
    return std::move(editor_).commit();
  }

 private:
  struct Added {
    TextEntry entry;
    std::uint64_t order;
  };
  struct Removed {
    const RoomCache* room;
    AreaId area;
    std::uint64_t order;
  };
  struct KeyEdits {
    std::vector<Added> added;
    std::vector<Removed> removed;
  };
  struct RoomOfArea {
    const RoomCache* room;
    AreaId area;
    friend bool operator==(const RoomOfArea&, const RoomOfArea&) = default;
  };
  struct RoomOfAreaHash {
    std::size_t operator()(const RoomOfArea& k) const {
      return std::hash<const void*>()(k.room) ^ (std::hash<AreaId>()(k.area) * 0x9e3779b97f4a7c15ULL);
    }
  };

  // The slot with this key's entries rebuilt in one pass; the other keys
  // the slot holds keep their entries.
  void apply(std::vector<TextEntry>& slot, std::uint64_t hash, KeyEdits& edits) const {
    // The last time each room was taken out.
    std::unordered_map<RoomOfArea, std::uint64_t, RoomOfAreaHash> out;
    out.reserve(edits.removed.size());
    for (const Removed& r : edits.removed) {
      std::uint64_t& last = out[RoomOfArea{r.room, r.area}];
      last = std::max(last, r.order);
    }
    const auto kept = [&](const TextEntry& e, std::uint64_t order) {
      if (out.empty()) return true;
      const auto it = out.find(RoomOfArea{e.room.get(), e.area_id});
      // A room put in at 3 and taken out at 5 is dropped; put in again at 7 it stays, since 5 is
      // less than 7. A held entry has order 0, so any removal of its room drops it.
      return it == out.end() || it->second < order;
    };
    std::vector<TextEntry> next;
    next.reserve(slot.size() + edits.added.size());
    for (TextEntry& e : slot) {
      if (e.hash != hash) next.push_back(std::move(e));
    }
    // Held entries were put in before any edit of this commit.
    const auto take = [&](bool owned_part, bool any) {
      for (TextEntry& e : slot) {
        if (!e.room || e.hash != hash || (!any && e.owned != owned_part) || !kept(e, 0)) continue;
        next.push_back(std::move(e));
      }
      for (Added& a : edits.added) {
        if ((!any && a.entry.owned != owned_part) || !kept(a.entry, a.order)) continue;
        next.push_back(std::move(a.entry));
      }
    };
    // With an owned entry O1 and another's F1 held, adding F2 then O2 gives O1, O2, F1, F2; in the
    // other branch it gives O1, F1, F2, O2.
    if (owned_first_) {
      take(true, false);
      take(false, false);
    } else {
      take(false, true);
    }
    slot = std::move(next);
  }

  HashedBag<TextEntry>::Editor editor_;
  bool owned_first_;
  std::uint64_t order_ = 0;
  std::unordered_map<std::uint64_t, KeyEdits> keys_;
};

}  // namespace

// Sends one room's edits to the indexes its area's standing calls for: an active area's to the two
// text indexes and the external id index, a scope-excluded area's to the excluded external id
// index alone. Rooms without an external id skip both external id indexes.
struct AtlasCache::Editors {
  IndexEdits exits_and_text;
  IndexEdits text;
  IndexEdits external_id;
  IndexEdits excluded_external_id;

  explicit Editors(const AtlasCache& from)
      : exits_and_text(from.by_exits_and_text_, true),
        text(from.by_text_, true),
        external_id(from.by_external_id_, false),
        excluded_external_id(from.excluded_by_external_id_, false) {}

  void add(const AreaId& id, const AreaSlot& slot, const RoomPtr& room) {
    if (slot.active) {
      const std::uint64_t raw = raw_room_hash(*room);
      const std::uint64_t both = exits_text_key(room->visible_exits, raw);
      exits_and_text.add(TextEntry{both, id, room, slot.owned});
      const std::uint64_t alone = text_key(raw);
      text.add(TextEntry{alone, id, room, slot.owned});
    }
    if (!room->external_id) return;
    const std::uint64_t h = text_hash(*room->external_id);
    if (slot.active) external_id.add(TextEntry{h, id, room, slot.owned});
    if (slot.scope_excluded) excluded_external_id.add(TextEntry{h, id, room, slot.owned});
  }

  // The keys are worked out afresh, not stored, so this needs the slot the room was added under:
  // with other flags the entry would be looked for in the wrong indexes.
  void remove(const AreaId& id, const AreaSlot& slot, const RoomPtr& room) {
    if (slot.active) {
      const std::uint64_t raw = raw_room_hash(*room);
      exits_and_text.remove(exits_text_key(room->visible_exits, raw), id, room);
      text.remove(text_key(raw), id, room);
    }
    if (!room->external_id) return;
    const std::uint64_t h = text_hash(*room->external_id);
    if (slot.active) external_id.remove(h, id, room);
    if (slot.scope_excluded) excluded_external_id.remove(h, id, room);
  }

  // Only the rooms that differ between the two versions move: a state
  // patched from the old one names them.
  void replace(const AreaId& id, const AreaSlot& old_slot, const AreaSlot& new_slot) {
    const RoomState& was = *old_slot.cache->room_state();
    const RoomState& now = *new_slot.cache->room_state();
    // If a state with serial 5 was patched into 6 and that into 7, an atlas still holding 5 sees
    // patched_from 6 and compares the lists below instead.
    if (now.patched_from == was.serial) {
      for (const RoomPtr& r : now.rooms_removed) remove(id, old_slot, r);
      for (const RoomPtr& r : now.rooms_added) add(id, new_slot, r);
      return;
    }
    const auto& old_list = old_slot.cache->room_list();
    const auto& new_list = new_slot.cache->room_list();
    std::unordered_set<const RoomCache*> kept;
    kept.reserve(new_list.size());
    for (const RoomPtr& r : new_list) kept.insert(r.get());
    std::unordered_set<const RoomCache*> before;
    before.reserve(old_list.size());
    for (const RoomPtr& r : old_list) {
      before.insert(r.get());
      if (!kept.contains(r.get())) remove(id, old_slot, r);
    }
    for (const RoomPtr& r : new_list) {
      if (!before.contains(r.get())) add(id, new_slot, r);
    }
  }
};

namespace {

// The indexes of a whole atlas built at once, holding what Editors::add
// puts in, through builders that place every entry once: a first pass
// counts each slot's entries, a second appends them. The text indexes take
// the owned areas' rooms first, so that each of their entries goes at the
// end of its slot too. Built as two halves of about equal work on two
// threads: the text and visible exits index, and the others.
struct BulkIndexes {
  using Changes = std::vector<std::pair<AreaId, std::optional<AreaSlot>>>;
  using Change = std::pair<AreaId, std::optional<AreaSlot>>;

  HashedBag<TextEntry>::Builder exits_and_text;
  HashedBag<TextEntry>::Builder text;
  HashedBag<TextEntry>::Builder external_id;
  HashedBag<TextEntry>::Builder excluded_external_id;

  // The active areas, owned ones first, each part in the order given.
  static std::vector<const Change*> active_owned_first(const Changes& changes) {
    // The pointers lead into `changes`, which must stay put while they are used. Each change needs
    // a slot here: the optional is read without a check.
    std::vector<const Change*> out;
    for (const bool owned : {true, false}) {
      for (const Change& c : changes) {
        if (c.second->active && c.second->owned == owned) out.push_back(&c);
      }
    }
    return out;
  }

  void build_text(const Changes& changes, bool with_exits) {
    HashedBag<TextEntry>::Builder& into = with_exits ? exits_and_text : text;
    const std::vector<const Change*> order = active_owned_first(changes);
    // Kept from the counting pass for the filling one: hashing the texts
    // is most of the work.
    std::vector<std::uint64_t> keys;
    for (const Change* c : order) {
      for (const RoomPtr& r : c->second->cache->room_list()) {
        const std::uint64_t raw = raw_room_hash(*r);
        into.count(keys.emplace_back(with_exits ? exits_text_key(r->visible_exits, raw) : text_key(raw)));
      }
    }
    std::size_t next = 0;
    for (const Change* c : order) {
      for (const RoomPtr& r : c->second->cache->room_list()) {
        // Both passes must visit the same rooms in the same order, as keys are matched to rooms by
        // position alone.
        const std::uint64_t key = keys[next++];
        into.append(key, TextEntry{key, c->first, r, c->second->owned});
      }
    }
  }

  // External ids keep the order put in, whoever owns the area.
  void build_external_ids(const Changes& changes) {
    const auto each = [&](auto&& visit) {
      for (const auto& [id, slot] : changes) {
        for (const RoomPtr& r : slot->cache->room_list()) {
          if (r->external_id) visit(id, *slot, r);
        }
      }
    };
    std::vector<std::uint64_t> hashes;
    each([&](const AreaId&, const AreaSlot& slot, const RoomPtr& r) {
      // Recorded even where neither index takes the room, so that the second pass stays in step.
      const std::uint64_t h = hashes.emplace_back(text_hash(*r->external_id));
      if (slot.active) external_id.count(h);
      if (slot.scope_excluded) excluded_external_id.count(h);
    });
    std::size_t next = 0;
    each([&](const AreaId& id, const AreaSlot& slot, const RoomPtr& r) {
      const std::uint64_t h = hashes[next++];
      if (slot.active) external_id.append(h, TextEntry{h, id, r, slot.owned});
      if (slot.scope_excluded) excluded_external_id.append(h, TextEntry{h, id, r, slot.owned});
    });
  }
};

}  // namespace

bool Exclusions::scope_excludes(const AreaId& area, const AreaMeta& meta) const {
  if (excluded_areas->contains(area)) return true;
  return meta.atlas_id && excluded_atlases->contains(*meta.atlas_id);
}

// Changes apply in the order given, and one without a slot removes the area. The slots must have
// been made with these same `exclusions`, which are stored but not applied here. Copying the area
// table copies slots, not areas: the caches stay shared.
AtlasCache AtlasCache::replace_slots(const std::vector<std::pair<AreaId, std::optional<AreaSlot>>>& changes,
                                     Exclusions exclusions) const {
  auto areas = std::make_shared<std::unordered_map<AreaId, AreaSlot>>(*areas_);
  Editors ed(*this);
  for (const auto& [id, next] : changes) {
    const auto old = areas->find(id);
    if (old != areas->end() && next && same_standing(old->second, *next)) {
      // With the same room state, as after a rename or a label edit, the indexes need nothing and
      // just the slot is replaced below.
      if (old->second.cache->room_state() != next->cache->room_state()) ed.replace(id, old->second, *next);
    } else {
      if (old != areas->end()) {
        // Taken out under the old flags and put in under the new. An area that becomes owned thus
        // moves to the owned part of its keys' lists.
        for (const RoomPtr& r : old->second.cache->room_list()) ed.remove(id, old->second, r);
      }
      if (next) {
        for (const RoomPtr& r : next->cache->room_list()) ed.add(id, *next, r);
      }
    }
    // Comes after the index edits, because they still read the old slot that this overwrites.
    if (next) {
      areas->insert_or_assign(id, *next);
    } else if (old != areas->end()) {
      areas->erase(old);
    }
  }
  AtlasCache out;
  out.areas_ = std::move(areas);
  out.by_exits_and_text_ = std::move(ed.exits_and_text).commit();
  out.by_text_ = std::move(ed.text).commit();
  out.by_external_id_ = std::move(ed.external_id).commit();
  out.excluded_by_external_id_ = std::move(ed.excluded_external_id).commit();
  out.exclusions_ = std::move(exclusions);
  return out;
}

AtlasCache AtlasCache::new_with_exclusions(AreaMap areas, Exclusions exclusions) {
  std::vector<std::pair<AreaId, std::optional<AreaSlot>>> changes;
  changes.reserve(areas.size());
  std::size_t rooms = 0;
  for (auto& [id, area] : areas) {
    rooms += area->room_list().size();
    changes.emplace_back(id, make_slot(id, std::move(area), exclusions));
  }
  // Below this a second thread costs more than it saves.
  constexpr std::size_t kRoomsForTwoThreads = 20'000;
  // 19,999 rooms take the path that edits use, 20,000 the bulk one.
  if (rooms < kRoomsForTwoThreads) return AtlasCache().replace_slots(changes, std::move(exclusions));

  // A session's load: every room goes in, no area twice.
  BulkIndexes bulk;
  AtlasCache out;
  std::exception_ptr failed;
  // Until the join this thread writes only the visible exits index and `failed`, and the caller's
  // thread only the other builders, so no lock is needed. An exception leaving the thread would
  // end the program, so it is carried over in `failed`.
  std::thread other([&] {
    try {
      bulk.build_text(changes, true);
      out.by_exits_and_text_ = std::move(bulk.exits_and_text).finish();
    } catch (...) {
      failed = std::current_exception();
    }
  });
  try {
    bulk.build_text(changes, false);
    bulk.build_external_ids(changes);
  } catch (...) {
    // Destroying a thread that is still joinable ends the program, and this one uses locals of
    // this call, so it is joined before the exception leaves.
    other.join();
    throw;
  }
  other.join();
  if (failed) std::rethrow_exception(failed);
  out.by_text_ = std::move(bulk.text).finish();
  out.by_external_id_ = std::move(bulk.external_id).finish();
  out.excluded_by_external_id_ = std::move(bulk.excluded_external_id).finish();
  auto slots = std::make_shared<std::unordered_map<AreaId, AreaSlot>>();
  slots->reserve(changes.size());
  // Moves the slots out of `changes`, so it has to come after both halves have read them.
  for (auto& [id, slot] : changes) slots->insert_or_assign(id, std::move(*slot));
  out.areas_ = std::move(slots);
  out.exclusions_ = std::move(exclusions);
  return out;
}

AtlasCache AtlasCache::insert_area(const AreaId& id, AreaPtr area) const {
  return replace_slots({{id, make_slot(id, std::move(area), exclusions_)}}, exclusions_);
}

AtlasCache AtlasCache::with_area_changes(const std::vector<std::pair<AreaId, AreaPtr>>& changes,
                                         Exclusions exclusions) const {
  // Compares the set pointers, not their contents. Equal sets in different objects just cost a
  // pass over the areas that finds no change of standing.
  const bool same = exclusions.disabled_areas == exclusions_.disabled_areas &&
                    exclusions.excluded_atlases == exclusions_.excluded_atlases &&
                    exclusions.excluded_areas == exclusions_.excluded_areas;
  const AtlasCache base = same ? *this : with_exclusions(exclusions);
  std::vector<std::pair<AreaId, std::optional<AreaSlot>>> slots;
  slots.reserve(changes.size());
  for (const auto& [id, area] : changes) {
    if (area) {
      slots.emplace_back(id, make_slot(id, area, exclusions));
    } else if (base.areas_->contains(id)) {
      slots.emplace_back(id, std::nullopt);
    }
  }
  return base.replace_slots(slots, std::move(exclusions));
}

AtlasCache AtlasCache::delete_area(const AreaId& id) const {
  if (!areas_->contains(id)) return *this;
  return replace_slots({{id, std::nullopt}}, exclusions_);
}

AtlasCache AtlasCache::with_disabled_areas(std::shared_ptr<const AreaIdSet> disabled) const {
  Exclusions next = exclusions_;
  next.disabled_areas = std::move(disabled);
  return with_exclusions(std::move(next));
}

AtlasCache AtlasCache::with_exclusions(Exclusions exclusions) const {
  std::vector<std::pair<AreaId, std::optional<AreaSlot>>> changes;
  for (const auto& [id, slot] : *areas_) {
    AreaSlot next = make_slot(id, slot.cache, exclusions);
    // Disabling one active area moves that area's rooms alone; areas whose standing is unchanged
    // keep their entries.
    if (!same_standing(slot, next)) changes.emplace_back(id, std::move(next));
  }
  return replace_slots(changes, std::move(exclusions));
}

AreaPtr AtlasCache::get_area(const AreaId& id) const {
  const auto it = areas_->find(id);
  return it == areas_->end() ? nullptr : it->second.cache;
}

bool AtlasCache::area_is_excluded(const AreaId& id) const {
  // The id sets also answer for areas the atlas does not hold. Exclusion by atlas needs the area's
  // meta, so for those it cannot be seen.
  if (exclusions_.disabled_areas->contains(id) || exclusions_.excluded_areas->contains(id)) return true;
  const auto it = areas_->find(id);
  if (it == areas_->end()) return false;
  const auto& atlas = it->second.cache->meta().atlas_id;
  return atlas && exclusions_.excluded_atlases->contains(*atlas);
}

bool AtlasCache::is_owned(const AreaId& id) const {
  const auto it = areas_->find(id);
  return it != areas_->end() && it->second.owned;
}

// Looks in the area itself, not in an index, so rooms of disabled and excluded areas are found as
// well.
RoomPtr AtlasCache::find_room(const RoomKey& key) const {
  const auto it = areas_->find(key.area_id);
  return it == areas_->end() ? nullptr : it->second.cache->get_room(key.room_number);
}

std::vector<RoomHit> AtlasCache::rooms_by_text(std::string_view text) const {
  std::vector<RoomHit> out;
  const std::uint64_t h = text_hash(text);
  for (const TextEntry& e : by_text_.slot(h)) {
    // A slot can mix keys, and equal hashes do not prove equal texts, so the text itself decides.
    // Hits keep the index's order, owned areas' rooms first.
    if (e.hash == h && e.room->has_title_and_description(text)) out.push_back(RoomHit{e.area_id, e.room});
  }
  return out;
}

std::vector<RoomHit> AtlasCache::rooms_by_exits_and_text(ExitBitfield bits, std::string_view text) const {
  std::vector<RoomHit> out;
  const std::uint64_t h = exits_text_key(bits, raw_hash(text));
  for (const TextEntry& e : by_exits_and_text_.slot(h)) {
    if (e.hash == h && e.room->visible_exits == bits && e.room->has_title_and_description(text)) {
      out.push_back(RoomHit{e.area_id, e.room});
    }
  }
  return out;
}

namespace {

std::optional<RoomHit> pick_external(std::span<const TextEntry> slot, std::string_view id, bool owned_first) {
  const std::uint64_t h = text_hash(id);
  const TextEntry* first = nullptr;
  for (const TextEntry& e : slot) {
    // The external id is read unchecked: a room without one is not put in these indexes.
    if (e.hash != h || *e.room->external_id != id) continue;
    // Entries lie in the order put in, so an owned match may come after another's: F then O gives
    // O with `owned_first` and F without it. With no owned match the first one found is used.
    if (!owned_first || e.owned) return RoomHit{e.area_id, e.room};
    if (first == nullptr) first = &e;
  }
  if (first == nullptr) return std::nullopt;
  return RoomHit{first->area_id, first->room};
}

}  // namespace

std::optional<RoomHit> AtlasCache::room_by_external_id(std::string_view id) const {
  return pick_external(by_external_id_.slot(text_hash(id)), id, true);
}

std::optional<RoomHit> AtlasCache::excluded_room_by_external_id(std::string_view id) const {
  return pick_external(excluded_by_external_id_.slot(text_hash(id)), id, false);
}

}  // namespace korvel::mapper
