#pragma once

// A persistent spatial index for an area's room state. Entries are kept
// sorted by level, then by strips of kStrip map units down the map, then
// across, in chunks of at most kMost entries of one level behind shared
// pointers, each chunk with the box of its entries. A query walks the
// level's chunks, skips those whose box misses it, takes whole those its
// box covers and tests each entry of the rest; the order visited is the
// entries' order, fixed for a given state. An edit copies the chunks it
// touches and the chunk array, and counting rather than space bounds a
// chunk, so rooms piled on one spot cost no more to edit than spread ones.
//
// The boxes are a plain pair of corners with the three tests the index
// needs, written as Boost.Geometry's cartesian box strategies compute them
// (so a coordinate that is not a number compares as they do): taking its
// algorithms in would put some 1,700 headers into every file that sees an
// area, the map views and the sessions' windows among them.

#include <algorithm>
#include <compare>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace korvel::mapper {

struct GeoPoint {
  float x = 0;
  float y = 0;
};

// A box with its edges and corners; `low` is meant to hold the smaller
// coordinates.
struct Envelope {
  GeoPoint low;
  GeoPoint high;
};

// Whether the boxes share a point: disjoint only when one lies wholly past
// the other on an axis.
inline bool intersects(const Envelope& a, const Envelope& b) {
  return !(a.high.x < b.low.x || a.low.x > b.high.x || a.high.y < b.low.y || a.low.y > b.high.y);
}

// Whether `inner` lies within `outer`, edges included.
inline bool covered_by(const Envelope& inner, const Envelope& outer) {
  return inner.low.x >= outer.low.x && inner.high.x <= outer.high.x && inner.low.y >= outer.low.y &&
         inner.high.y <= outer.high.y;
}

// Grows `box` over both corners of `by`; a coordinate that is not a number
// never moves an edge.
inline void expand(Envelope& box, const Envelope& by) {
  for (const GeoPoint& p : {by.low, by.high}) {
    if (p.x < box.low.x) box.low.x = p.x;
    if (p.x > box.high.x) box.high.x = p.x;
    if (p.y < box.low.y) box.low.y = p.y;
    if (p.y > box.high.y) box.high.y = p.y;
  }
}

// Where an entry sorts: `x` and `y` are its anchor, `tie` orders entries
// at one spot.
struct SpatialKey {
  std::int32_t level = 0;
  float strip = 0;
  float x = 0;
  float y = 0;
  std::uint64_t tie = 0;

  static SpatialKey of(std::int32_t level, float x, float y, std::uint64_t tie) {
    // Not-a-number sorts first, so the order stays a strict weak one.
    const auto plain = [](float v) { return std::isnan(v) ? -std::numeric_limits<float>::infinity() : v; };
    return SpatialKey{level, std::floor(plain(y) / kStrip), plain(x), plain(y), tie};
  }
  // Member by member, in the order declared.
  friend auto operator<=>(const SpatialKey& a, const SpatialKey& b) = default;

  static constexpr float kStrip = 8.0F;
};

// `Traits` gives `static SpatialKey key(const Entry&)` and
// `static bool same(const Entry&, const Entry&)` (the entry removal looks
// for); an Entry has `envelope` and `level`.
template <class Entry, class Traits>
class SpatialChunks {
  static constexpr std::size_t kMost = 128;
  static constexpr std::size_t kLeast = 16;
  using Chunk = std::vector<Entry>;
  struct Slot {
    std::shared_ptr<const Chunk> chunk;
    Envelope box;
    SpatialKey first;
    SpatialKey last;
  };

 public:
  SpatialChunks() = default;
  explicit SpatialChunks(std::vector<Entry> entries) {
    std::ranges::stable_sort(entries, [](const Entry& a, const Entry& b) { return Traits::key(a) < Traits::key(b); });
    Chunk run;
    for (Entry& e : entries) {
      if (!run.empty() && (run.size() == kMost / 2 || run.back().level != e.level)) {
        slots_.push_back(slot_of(std::move(run)));
        run = Chunk{};
      }
      run.push_back(std::move(e));
    }
    if (!run.empty()) slots_.push_back(slot_of(std::move(run)));
  }

  [[nodiscard]] std::size_t chunks() const { return slots_.size(); }

  void insert(Entry e) {
    const SpatialKey k = Traits::key(e);
    auto it = std::ranges::lower_bound(slots_, k, {}, &Slot::last);
    // Past the level's last chunk: its end takes the entry.
    if ((it == slots_.end() || it->first.level != k.level) && it != slots_.begin() &&
        std::prev(it)->last.level == k.level) {
      --it;
    }
    if (it == slots_.end() || it->first.level != k.level) {
      slots_.insert(it, slot_of(Chunk{std::move(e)}));
      return;
    }
    Chunk copy = *it->chunk;
    const auto at = std::ranges::upper_bound(copy, k, {}, [](const Entry& x) { return Traits::key(x); });
    copy.insert(at, std::move(e));
    const std::size_t slot = static_cast<std::size_t>(it - slots_.begin());
    if (copy.size() <= kMost) {
      slots_[slot] = slot_of(std::move(copy));
      return;
    }
    Chunk upper(std::make_move_iterator(copy.begin() + kMost / 2), std::make_move_iterator(copy.end()));
    copy.resize(kMost / 2);
    slots_[slot] = slot_of(std::move(copy));
    slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(slot) + 1, slot_of(std::move(upper)));
  }

  // False when no entry is the same as `e` at e's key.
  bool remove(const Entry& e) {
    const SpatialKey k = Traits::key(e);
    for (auto it = std::ranges::lower_bound(slots_, k, {}, &Slot::last); it != slots_.end() && !(k < it->first);
         ++it) {
      const Chunk& held = *it->chunk;
      const auto found = std::ranges::find_if(held, [&](const Entry& x) { return Traits::same(x, e); });
      if (found == held.end()) continue;
      const std::size_t slot = static_cast<std::size_t>(it - slots_.begin());
      Chunk copy = held;
      copy.erase(copy.begin() + (found - held.begin()));
      if (copy.empty()) {
        slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(slot));
      } else {
        slots_[slot] = slot_of(std::move(copy));
        merge_small(slot);
      }
      return true;
    }
    return false;
  }

  // Every level's entries that meet `box`.
  template <class Visit>
  void query(const Envelope& box, Visit&& visit) const {
    walk(slots_.begin(), slots_.end(), box, visit);
  }
  // One level's.
  template <class Visit>
  void query(std::int32_t level, const Envelope& box, Visit&& visit) const {
    const auto from = std::ranges::lower_bound(slots_, level, {}, [](const Slot& s) { return s.last.level; });
    auto to = from;
    while (to != slots_.end() && to->first.level == level) ++to;
    walk(from, to, box, visit);
  }

 private:
  template <class It, class Visit>
  static void walk(It from, It to, const Envelope& box, Visit& visit) {
    for (; from != to; ++from) {
      if (!intersects(from->box, box)) continue;
      const bool whole = covered_by(from->box, box);
      for (const Entry& e : *from->chunk) {
        if (whole || intersects(e.envelope, box)) visit(e);
      }
    }
  }

  static Slot slot_of(Chunk chunk) {
    Slot s;
    s.box = chunk.front().envelope;
    for (const Entry& e : chunk) expand(s.box, e.envelope);
    s.first = Traits::key(chunk.front());
    s.last = Traits::key(chunk.back());
    s.chunk = std::make_shared<const Chunk>(std::move(chunk));
    return s;
  }

  // Joins a chunk left small with a neighbour of its level.
  void merge_small(std::size_t slot) {
    if (slots_[slot].chunk->size() >= kLeast) return;
    for (const std::size_t left : {slot, slot - 1}) {
      if (left >= slots_.size() || left + 1 >= slots_.size()) continue;
      const Slot& a = slots_[left];
      const Slot& b = slots_[left + 1];
      if (a.last.level != b.first.level || a.chunk->size() + b.chunk->size() > kMost / 2) continue;
      Chunk joined = *a.chunk;
      joined.insert(joined.end(), b.chunk->begin(), b.chunk->end());
      slots_[left] = slot_of(std::move(joined));
      slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(left) + 1);
      return;
    }
  }

  std::vector<Slot> slots_;
};

}  // namespace korvel::mapper
