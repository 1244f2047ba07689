#pragma once

// A persistent multimap from 64-bit hashes to entries, for atlas indexes
// that must change in time proportional to the change, not to the atlas.
// The hash's top 18 bits pick a slot: five levels of eight shared children
// lead to a leaf, which holds the entries of its eight slots in one array.
// An editor copies only the nodes and leaves on the paths it touches, so
// successive versions share everything else. Narrow nodes keep a commit's
// copies few: each copied child is a reference count that the old version
// later gives back. Entries of one hash keep the order in which they were
// put in.
//
// A leaf rather than a vector per slot: a whole atlas holds about one entry
// a slot, where a vector of its own cost two allocations beside the entry.

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korvel::mapper {

template <class Entry>
class HashedBag {
  static constexpr int kBits = 3;
  static constexpr int kLevels = 6;
  static constexpr std::size_t kFan = std::size_t{1} << kBits;
  static constexpr std::size_t kSlots = std::size_t{1} << (kLevels * kBits);
  // Children of the level above the leaves are leaves, of every other
  // level nodes.
  struct Node {
    std::array<std::shared_ptr<const void>, kFan> children;
  };
  // Slot i holds entries[ends[i - 1] .. ends[i]), the first from 0.
  struct Leaf {
    std::array<std::uint32_t, kFan> ends{};
    std::vector<Entry> entries;

    std::span<const Entry> slot(std::size_t i) const {
      const std::uint32_t begin = i == 0 ? 0 : ends[i - 1];
      return std::span<const Entry>(entries).subspan(begin, ends[i] - begin);
    }
  };

  static std::uint32_t key_of(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash >> (64 - kLevels * kBits));
  }
  // The child a key takes at `depth`, 0 being the root's; at the last
  // depth, its slot in the leaf.
  static std::size_t child_of(std::uint32_t key, int depth) {
    return (key >> ((kLevels - 1 - depth) * kBits)) & (kFan - 1);
  }

 public:
  HashedBag() = default;

  // The entries whose hash shares this one's slot (callers filter on
  // their own key); none is an empty list.
  std::span<const Entry> slot(std::uint64_t hash) const {
    const std::uint32_t key = key_of(hash);
    const void* at = root_.get();
    for (int depth = 0; depth + 1 < kLevels && at != nullptr; ++depth) {
      at = static_cast<const Node*>(at)->children[child_of(key, depth)].get();
    }
    if (at == nullptr) return {};
    return static_cast<const Leaf*>(at)->slot(child_of(key, kLevels - 1));
  }

  class Editor {
   public:
    explicit Editor(const HashedBag& from) : base_(from) {}

    // The slot's entries, copied on first touch. An edit touches a few
    // slots, a whole atlas built at once a great many: past a handful they
    // are found through a table instead of one by one.
    std::vector<Entry>& slot(std::uint64_t hash) {
      const std::uint32_t key = key_of(hash);
      if (touched_.size() < kScanned) {
        for (auto& [k, shard] : touched_) {
          if (k == key) return shard;
        }
      } else {
        if (where_.empty()) {
          for (std::size_t i = 0; i < touched_.size(); ++i) where_.emplace(touched_[i].first, i);
        }
        if (const auto it = where_.find(key); it != where_.end()) return touched_[it->second].second;
        where_.emplace(key, touched_.size());
      }
      const std::span<const Entry> held = base_.slot(hash);
      touched_.emplace_back(key, std::vector<Entry>(held.begin(), held.end()));
      return touched_.back().second;
    }

    // In key order, each node over a run of touched slots is copied once.
    HashedBag commit() && {
      if (touched_.empty()) return base_;
      std::ranges::sort(touched_, {}, &Touched::first);
      HashedBag out;
      out.root_ = rebuild(base_.root_, 0, touched_);
      return out;
    }

   private:
    using Touched = std::pair<std::uint32_t, std::vector<Entry>>;

    // The node at `depth` over `run` (touched slots under it, in key
    // order) with their new entries; none once it holds nothing.
    static std::shared_ptr<const void> rebuild(const std::shared_ptr<const void>& old, int depth,
                                               std::span<Touched> run) {
      if (depth == kLevels - 1) return rebuild_leaf(static_cast<const Leaf*>(old.get()), run);
      auto node = old ? std::make_shared<Node>(*static_cast<const Node*>(old.get())) : std::make_shared<Node>();
      for (std::size_t i = 0; i < run.size();) {
        const std::size_t child = child_of(run[i].first, depth);
        std::size_t end = i + 1;
        while (end < run.size() && child_of(run[end].first, depth) == child) ++end;
        node->children[child] = rebuild(node->children[child], depth + 1, run.subspan(i, end - i));
        i = end;
      }
      if (std::ranges::all_of(node->children, [](const auto& c) { return c == nullptr; })) return nullptr;
      return node;
    }

    // The old leaf's slots with the touched ones replaced.
    static std::shared_ptr<const void> rebuild_leaf(const Leaf* old, std::span<Touched> run) {
      std::array<std::vector<Entry>*, kFan> fresh{};
      for (Touched& t : run) fresh[child_of(t.first, kLevels - 1)] = &t.second;
      std::size_t total = 0;
      for (std::size_t i = 0; i < kFan; ++i) {
        total += fresh[i] != nullptr ? fresh[i]->size() : old != nullptr ? old->slot(i).size() : 0;
      }
      if (total == 0) return nullptr;
      auto leaf = std::make_shared<Leaf>();
      leaf->entries.reserve(total);
      for (std::size_t i = 0; i < kFan; ++i) {
        if (fresh[i] != nullptr) {
          std::ranges::move(*fresh[i], std::back_inserter(leaf->entries));
        } else if (old != nullptr) {
          std::ranges::copy(old->slot(i), std::back_inserter(leaf->entries));
        }
        leaf->ends[i] = static_cast<std::uint32_t>(leaf->entries.size());
      }
      return leaf;
    }

    static constexpr std::size_t kScanned = 16;

    const HashedBag& base_;
    std::vector<Touched> touched_;
    // Key to position in touched_, once that holds kScanned.
    std::unordered_map<std::uint32_t, std::size_t> where_;
  };

  // A whole bag made at once from nothing, as a session's load builds its
  // atlas: every entry's hash is counted first, then each entry is put in
  // its place, so every leaf is allocated once at its final size and no
  // table of touched slots is kept on the side.
  class Builder {
   public:
    Builder() : counts_(kSlots, 0) {}

    // Once for every entry that add() will be given, all before the first.
    void count(std::uint64_t hash) { ++counts_[key_of(hash)]; }

    // Puts `entry` before the first entry of its slot for which `before`
    // holds, or after the last: the slot's order is what an editor's
    // vector gives for the same insertions.
    template <class Before>
    void add(std::uint64_t hash, Entry entry, Before before) {
      const auto [first, last] = grow_slot(hash);
      const auto at = std::find_if(first, last, before);
      std::move_backward(at, last, last + 1);
      *at = std::move(entry);
    }

    // Puts `entry` after every entry of its slot so far, in constant time.
    void append(std::uint64_t hash, Entry entry) { *grow_slot(hash).second = std::move(entry); }

    HashedBag finish() && {
      if (!placing_) allocate();
      std::vector<std::shared_ptr<const void>> level;
      level.reserve(leaves_.size());
      for (std::size_t l = 0; l < leaves_.size(); ++l) {
        if (leaves_[l]) drop_unfilled(l);
        level.push_back(std::move(leaves_[l]));
      }
      // Up from the leaves, eight children to a node.
      for (int depth = kLevels - 2; depth >= 0; --depth) {
        std::vector<std::shared_ptr<const void>> up((level.size() + kFan - 1) / kFan);
        for (std::size_t n = 0; n < up.size(); ++n) {
          std::shared_ptr<Node> node;
          for (std::size_t c = 0; c < kFan; ++c) {
            std::shared_ptr<const void>& child = level[n * kFan + c];
            if (!child) continue;
            if (!node) node = std::make_shared<Node>();
            node->children[c] = std::move(child);
          }
          up[n] = std::move(node);
        }
        level = std::move(up);
      }
      HashedBag out;
      out.root_ = std::move(level.front());
      return out;
    }

   private:
    // The entries of `hash`'s slot so far, the one after them taken for a
    // new entry.
    std::pair<typename std::vector<Entry>::iterator, typename std::vector<Entry>::iterator> grow_slot(
        std::uint64_t hash) {
      if (!placing_) allocate();
      const std::uint32_t key = key_of(hash);
      Leaf& leaf = *leaves_[key >> kBits];
      const std::size_t s = key & (kFan - 1);
      const std::size_t begin = s == 0 ? 0 : leaf.ends[s - 1];
      const std::size_t filled = counts_[key]++;
      assert(begin + filled < leaf.ends[s] && "more entries added than counted");
      const auto first = leaf.entries.begin() + static_cast<std::ptrdiff_t>(begin);
      return {first, first + static_cast<std::ptrdiff_t>(filled)};
    }

    // Turns the counts into leaves of their final size; from then on
    // counts_ holds how many of each slot's entries are in.
    void allocate() {
      placing_ = true;
      leaves_.resize(kSlots / kFan);
      for (std::size_t l = 0; l < leaves_.size(); ++l) {
        std::uint32_t total = 0;
        std::array<std::uint32_t, kFan> ends{};
        for (std::size_t s = 0; s < kFan; ++s) ends[s] = total += counts_[l * kFan + s];
        if (total == 0) continue;
        leaves_[l] = std::make_shared<Leaf>();
        leaves_[l]->ends = ends;
        leaves_[l]->entries.resize(total);
      }
      std::ranges::fill(counts_, 0);
    }

    // A slot given fewer entries than counted keeps only those given.
    void drop_unfilled(std::size_t l) {
      Leaf& leaf = *leaves_[l];
      bool short_slot = false;
      for (std::size_t s = 0; s < kFan; ++s) {
        const std::size_t begin = s == 0 ? 0 : leaf.ends[s - 1];
        short_slot |= begin + counts_[l * kFan + s] != leaf.ends[s];
      }
      if (!short_slot) return;
      std::vector<Entry> kept;
      std::array<std::uint32_t, kFan> ends{};
      for (std::size_t s = 0; s < kFan; ++s) {
        const std::size_t begin = s == 0 ? 0 : leaf.ends[s - 1];
        for (std::size_t i = 0; i < counts_[l * kFan + s]; ++i) kept.push_back(std::move(leaf.entries[begin + i]));
        ends[s] = static_cast<std::uint32_t>(kept.size());
      }
      if (kept.empty()) {
        leaves_[l].reset();
        return;
      }
      leaf.entries = std::move(kept);
      leaf.ends = ends;
    }

    // Per slot: entries to come, then entries in.
    std::vector<std::uint32_t> counts_;
    std::vector<std::shared_ptr<Leaf>> leaves_;
    bool placing_ = false;
  };

 private:
  std::shared_ptr<const void> root_;
};

}  // namespace korvel::mapper
