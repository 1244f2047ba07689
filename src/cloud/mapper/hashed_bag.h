#pragma once

// A persistent multimap from 64-bit hashes to entries, for atlas indexes
// that must change in time proportional to the change, not to the atlas.
// The hash's top 18 bits pick a slot through six levels of eight shared
// children; a slot holds a small vector of entries. An editor copies only
// the nodes on the paths it touches, so successive versions share
// everything else. Narrow nodes keep a commit's copies few: each copied
// child is a reference count that the old version later gives back.
// Entries of one hash keep the order in which they were put in.

#include <algorithm>
#include <array>
#include <cstdint>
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
  using Shard = std::vector<Entry>;
  // Children of the last level are shards, of every other level nodes.
  struct Node {
    std::array<std::shared_ptr<const void>, kFan> children;
  };

  static std::uint32_t key_of(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash >> (64 - kLevels * kBits));
  }
  // The child a key takes at `depth`, 0 being the root's.
  static std::size_t child_of(std::uint32_t key, int depth) {
    return (key >> ((kLevels - 1 - depth) * kBits)) & (kFan - 1);
  }

 public:
  HashedBag() = default;

  // The entries whose hash shares this one's slot (callers filter on
  // their own key); none is an empty list.
  const std::vector<Entry>& slot(std::uint64_t hash) const {
    static const Shard kEmpty;
    const std::uint32_t key = key_of(hash);
    const void* at = root_.get();
    for (int depth = 0; depth < kLevels && at != nullptr; ++depth) {
      at = static_cast<const Node*>(at)->children[child_of(key, depth)].get();
    }
    return at != nullptr ? *static_cast<const Shard*>(at) : kEmpty;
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
          if (k == key) return *shard;
        }
      } else {
        if (where_.empty()) {
          for (std::size_t i = 0; i < touched_.size(); ++i) where_.emplace(touched_[i].first, i);
        }
        if (const auto it = where_.find(key); it != where_.end()) return *touched_[it->second].second;
        where_.emplace(key, touched_.size());
      }
      touched_.emplace_back(key, std::make_shared<Shard>(base_.slot(hash)));
      return *touched_.back().second;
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
    using Touched = std::pair<std::uint32_t, std::shared_ptr<Shard>>;

    // The node at `depth` over `run` (touched slots under it, in key
    // order) with their new shards; none once it holds nothing.
    static std::shared_ptr<const void> rebuild(const std::shared_ptr<const void>& old, int depth,
                                               std::span<Touched> run) {
      if (depth == kLevels) {
        std::shared_ptr<Shard>& shard = run.front().second;
        if (shard->empty()) return nullptr;
        return std::move(shard);
      }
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

    static constexpr std::size_t kScanned = 16;

    const HashedBag& base_;
    std::vector<Touched> touched_;
    // Key to position in touched_, once that holds kScanned.
    std::unordered_map<std::uint32_t, std::size_t> where_;
  };

 private:
  std::shared_ptr<const void> root_;
};

}  // namespace korvel::mapper
