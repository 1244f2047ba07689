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
      if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
      step(word);
    }
    while (left-- > 0) put(*at++);
    length_ += bytes.size();
    return *this;
  }
  std::uint64_t done() const {
    std::uint64_t state = state_;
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
std::uint64_t text_hash(std::string_view text) { return text_key(raw_hash(text)); }

// The two rooms' keys are the same bytes.
bool same_text(const RoomCache& a, const RoomCache& b) {
  if (a.title.size() == b.title.size()) return a.title == b.title && a.description == b.description;
  // The same bytes cut elsewhere: a title holding CR LF.
  return a.title_and_description() == b.title_and_description();
}

bool owned_by_viewer(const AreaMeta& meta) { return !meta.access || meta.access->is_owner; }

AreaSlot make_slot(const AreaId& id, AreaPtr area, const Exclusions& exclusions) {
  AreaSlot slot;
  slot.owned = owned_by_viewer(area->meta());
  slot.scope_excluded = exclusions.scope_excludes(id, area->meta());
  slot.active = !slot.scope_excluded && !exclusions.disabled_areas->contains(id);
  slot.cache = std::move(area);
  return slot;
}

bool same_standing(const AreaSlot& a, const AreaSlot& b) {
  return a.owned == b.owned && a.active == b.active && a.scope_excluded == b.scope_excluded;
}

// Owned areas' rooms go before the first other room of the same key, so each
// key's list stays owned first, then in the order put in. The test of the
// entry that `entry` goes before keeps a plain pointer to its room (held by
// its area) and so outlives `entry` being moved.
auto goes_before(const TextEntry& entry, bool with_exits) {
  return [owned = entry.owned, hash = entry.hash, room = entry.room.get(), with_exits](const TextEntry& e) {
    return owned && !e.owned && e.hash == hash && same_text(*e.room, *room) &&
           (!with_exits || e.room->visible_exits == room->visible_exits);
  };
}

void put_owned_first(std::vector<TextEntry>& slot, TextEntry entry, bool with_exits) {
  const auto it = std::ranges::find_if(slot, goes_before(entry, with_exits));
  slot.insert(it, std::move(entry));
}

// Never before another: an external id's entries stay in the order put in.
constexpr auto kAtTheEnd = [](const TextEntry&) { return false; };

void drop(std::vector<TextEntry>& slot, const AreaId& area, const RoomPtr& room) {
  std::erase_if(slot, [&](const TextEntry& e) { return e.room == room && e.area_id == area; });
}

}  // namespace

struct AtlasCache::Editors {
  HashedBag<TextEntry>::Editor exits_and_text;
  HashedBag<TextEntry>::Editor text;
  HashedBag<TextEntry>::Editor external_id;
  HashedBag<TextEntry>::Editor excluded_external_id;

  void add(const AreaId& id, const AreaSlot& slot, const RoomPtr& room) {
    if (slot.active) {
      const std::uint64_t raw = raw_room_hash(*room);
      const std::uint64_t both = exits_text_key(room->visible_exits, raw);
      put_owned_first(exits_and_text.slot(both), TextEntry{both, id, room, slot.owned}, true);
      const std::uint64_t alone = text_key(raw);
      put_owned_first(text.slot(alone), TextEntry{alone, id, room, slot.owned}, false);
    }
    if (!room->external_id) return;
    const std::uint64_t h = text_hash(*room->external_id);
    if (slot.active) external_id.slot(h).push_back(TextEntry{h, id, room, slot.owned});
    if (slot.scope_excluded) excluded_external_id.slot(h).push_back(TextEntry{h, id, room, slot.owned});
  }

  void remove(const AreaId& id, const AreaSlot& slot, const RoomPtr& room) {
    if (slot.active) {
      const std::uint64_t raw = raw_room_hash(*room);
      drop(exits_and_text.slot(exits_text_key(room->visible_exits, raw)), id, room);
      drop(text.slot(text_key(raw)), id, room);
    }
    if (!room->external_id) return;
    const std::uint64_t h = text_hash(*room->external_id);
    if (slot.active) drop(external_id.slot(h), id, room);
    if (slot.scope_excluded) drop(excluded_external_id.slot(h), id, room);
  }

  // Only the rooms that differ between the two versions move: a state
  // patched from the old one names them.
  void replace(const AreaId& id, const AreaSlot& old_slot, const AreaSlot& new_slot) {
    const RoomState& was = *old_slot.cache->room_state();
    const RoomState& now = *new_slot.cache->room_state();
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

// The indexes of a whole atlas built at once: what Editors::add puts in,
// in the same order, through builders that place every entry once: a
// first pass counts each slot's entries, a second puts them in. Built as
// two halves of about equal work on two threads: the text and visible
// exits index, and the others.
struct BulkIndexes {
  enum class Index : std::uint8_t { ExitsAndText, Text, ExternalId, ExcludedExternalId };
  using Changes = std::vector<std::pair<AreaId, std::optional<AreaSlot>>>;

  HashedBag<TextEntry>::Builder exits_and_text;
  HashedBag<TextEntry>::Builder text;
  HashedBag<TextEntry>::Builder external_id;
  HashedBag<TextEntry>::Builder excluded_external_id;

  // The entries a room gives, as Editors::add decides, for the text and
  // visible exits index alone or for all the others: visit(index, hash,
  // area, slot, room). `raw_of` gives the hash of each active room's text,
  // in turn.
  template <class Raw, class Visit>
  static void each_entry(const Changes& changes, bool exits_and_text, Raw&& raw_of, Visit&& visit) {
    for (const auto& [id, slot] : changes) {
      for (const RoomPtr& r : slot->cache->room_list()) {
        if (slot->active) {
          const std::uint64_t raw = raw_of(*r);
          if (exits_and_text) {
            visit(Index::ExitsAndText, exits_text_key(r->visible_exits, raw), id, *slot, r);
          } else {
            visit(Index::Text, text_key(raw), id, *slot, r);
          }
        }
        if (!r->external_id || exits_and_text) continue;
        const std::uint64_t h = text_hash(*r->external_id);
        if (slot->active) visit(Index::ExternalId, h, id, *slot, r);
        if (slot->scope_excluded) visit(Index::ExcludedExternalId, h, id, *slot, r);
      }
    }
  }

  HashedBag<TextEntry>::Builder& of(Index index) {
    switch (index) {
      case Index::ExitsAndText: return exits_and_text;
      case Index::Text: return text;
      case Index::ExternalId: return external_id;
      case Index::ExcludedExternalId: break;
    }
    return excluded_external_id;
  }

  void build(const Changes& changes, bool exits_and_text) {
    // Kept from the counting pass for the filling one: hashing the texts
    // is most of the work.
    std::vector<std::uint64_t> raws;
    const auto hash_room = [&](const RoomCache& r) { return raws.emplace_back(raw_room_hash(r)); };
    const auto count = [&](Index index, std::uint64_t h, const AreaId&, const AreaSlot&, const RoomPtr&) {
      of(index).count(h);
    };
    each_entry(changes, exits_and_text, hash_room, count);
    std::size_t next = 0;
    const auto hashed = [&](const RoomCache&) { return raws[next++]; };
    const auto put = [&](Index index, std::uint64_t h, const AreaId& id, const AreaSlot& slot, const RoomPtr& r) {
      TextEntry e{h, id, r, slot.owned};
      switch (index) {
        case Index::ExitsAndText:
        case Index::Text: {
          auto before = goes_before(e, index == Index::ExitsAndText);
          of(index).add(h, std::move(e), before);
          break;
        }
        case Index::ExternalId:
        case Index::ExcludedExternalId: of(index).add(h, std::move(e), kAtTheEnd); break;
      }
    };
    each_entry(changes, exits_and_text, hashed, put);
  }
};

}  // namespace

bool Exclusions::scope_excludes(const AreaId& area, const AreaMeta& meta) const {
  if (excluded_areas->contains(area)) return true;
  return meta.atlas_id && excluded_atlases->contains(*meta.atlas_id);
}

AtlasCache AtlasCache::replace_slots(const std::vector<std::pair<AreaId, std::optional<AreaSlot>>>& changes,
                                     Exclusions exclusions) const {
  auto areas = std::make_shared<std::unordered_map<AreaId, AreaSlot>>(*areas_);
  Editors ed{HashedBag<TextEntry>::Editor(by_exits_and_text_), HashedBag<TextEntry>::Editor(by_text_),
             HashedBag<TextEntry>::Editor(by_external_id_), HashedBag<TextEntry>::Editor(excluded_by_external_id_)};
  for (const auto& [id, next] : changes) {
    const auto old = areas->find(id);
    if (old != areas->end() && next && same_standing(old->second, *next)) {
      if (old->second.cache->room_state() != next->cache->room_state()) ed.replace(id, old->second, *next);
    } else {
      if (old != areas->end()) {
        for (const RoomPtr& r : old->second.cache->room_list()) ed.remove(id, old->second, r);
      }
      if (next) {
        for (const RoomPtr& r : next->cache->room_list()) ed.add(id, *next, r);
      }
    }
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
  if (rooms < kRoomsForTwoThreads) return AtlasCache().replace_slots(changes, std::move(exclusions));

  // A session's load: every room goes in, no area twice.
  BulkIndexes bulk;
  AtlasCache out;
  std::exception_ptr failed;
  std::thread other([&] {
    try {
      bulk.build(changes, true);
      out.by_exits_and_text_ = std::move(bulk.exits_and_text).finish();
    } catch (...) {
      failed = std::current_exception();
    }
  });
  try {
    bulk.build(changes, false);
  } catch (...) {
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
  for (auto& [id, slot] : changes) slots->insert_or_assign(id, std::move(*slot));
  out.areas_ = std::move(slots);
  out.exclusions_ = std::move(exclusions);
  return out;
}

AtlasCache AtlasCache::insert_area(const AreaId& id, AreaPtr area) const {
  return replace_slots({{id, make_slot(id, std::move(area), exclusions_)}}, exclusions_);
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
    if (!same_standing(slot, next)) changes.emplace_back(id, std::move(next));
  }
  return replace_slots(changes, std::move(exclusions));
}

AreaPtr AtlasCache::get_area(const AreaId& id) const {
  const auto it = areas_->find(id);
  return it == areas_->end() ? nullptr : it->second.cache;
}

bool AtlasCache::area_is_excluded(const AreaId& id) const {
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

RoomPtr AtlasCache::find_room(const RoomKey& key) const {
  const auto it = areas_->find(key.area_id);
  return it == areas_->end() ? nullptr : it->second.cache->get_room(key.room_number);
}

std::vector<RoomHit> AtlasCache::rooms_by_text(std::string_view text) const {
  std::vector<RoomHit> out;
  const std::uint64_t h = text_hash(text);
  for (const TextEntry& e : by_text_.slot(h)) {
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
    if (e.hash != h || *e.room->external_id != id) continue;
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
