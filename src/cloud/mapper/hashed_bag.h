#pragma once

// A persistent multimap from 64-bit hashes to entries, for atlas indexes
// that must change in time proportional to the change, not to the atlas.
// Three levels of 64 shared slots lead to small vectors of entries; an
// editor copies only the slots and vectors it touches, so successive
// versions share everything else and a commit copies a few short arrays.
// Entries of one hash keep the order in which they were put in.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace korvel::mapper {

template <class Entry>
class HashedBag {
  static constexpr int kBits = 6;
  static constexpr std::size_t kFan = std::size_t{1} << kBits;
  using Shard = std::vector<Entry>;
  using Lower = std::array<std::shared_ptr<const Shard>, kFan>;
  using Middle = std::array<std::shared_ptr<const Lower>, kFan>;
  using Top = std::array<std::shared_ptr<const Middle>, kFan>;

  // The slot's place: the hash's top bits, a level's worth each.
  static std::uint32_t key_of(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> (64 - 3 * kBits)); }
  static std::size_t top_of(std::uint32_t key) { return key >> (2 * kBits); }
  static std::size_t middle_of(std::uint32_t key) { return (key >> kBits) & (kFan - 1); }
  static std::size_t lower_of(std::uint32_t key) { return key & (kFan - 1); }

 public:
  HashedBag() : top_(std::make_shared<const Top>()) {}

  // The entries whose hash shares this one's slot (callers filter on
  // their own key); none is an empty list.
  const std::vector<Entry>& slot(std::uint64_t hash) const {
    static const Shard kEmpty;
    const std::uint32_t key = key_of(hash);
    const auto& middle = (*top_)[top_of(key)];
    if (!middle) return kEmpty;
    const auto& lower = (*middle)[middle_of(key)];
    if (!lower) return kEmpty;
    const auto& shard = (*lower)[lower_of(key)];
    return shard ? *shard : kEmpty;
  }

  class Editor {
   public:
    explicit Editor(const HashedBag& from) : base_(from) {}

    // The slot's entries, copied on first touch.
    std::vector<Entry>& slot(std::uint64_t hash) {
      const std::uint32_t key = key_of(hash);
      for (auto& [k, shard] : touched_) {
        if (k == key) return *shard;
      }
      touched_.emplace_back(key, std::make_shared<Shard>(base_.slot(hash)));
      return *touched_.back().second;
    }

    // An edit touches a few slots: in key order, each level's array is
    // copied once for the run of slots under it.
    HashedBag commit() && {
      if (touched_.empty()) return base_;
      std::ranges::sort(touched_, {}, &Touched::first);
      auto top = std::make_shared<Top>(*base_.top_);
      std::shared_ptr<Middle> middle;
      std::shared_ptr<Lower> lower;
      for (std::size_t i = 0; i < touched_.size(); ++i) {
        const std::uint32_t key = touched_[i].first;
        const bool new_middle = i == 0 || top_of(touched_[i - 1].first) != top_of(key);
        const bool new_lower = new_middle || (touched_[i - 1].first >> kBits) != (key >> kBits);
        if (new_middle) {
          const auto& old = (*top)[top_of(key)];
          middle = old ? std::make_shared<Middle>(*old) : std::make_shared<Middle>();
          (*top)[top_of(key)] = middle;
        }
        if (new_lower) {
          const auto& old = (*middle)[middle_of(key)];
          lower = old ? std::make_shared<Lower>(*old) : std::make_shared<Lower>();
          (*middle)[middle_of(key)] = lower;
        }
        auto& shard = touched_[i].second;
        (*lower)[lower_of(key)] = shard->empty() ? nullptr : std::move(shard);
      }
      HashedBag out;
      out.top_ = std::move(top);
      return out;
    }

   private:
    using Touched = std::pair<std::uint32_t, std::shared_ptr<Shard>>;
    const HashedBag& base_;
    std::vector<Touched> touched_;
  };

 private:
  std::shared_ptr<const Top> top_;
};

}  // namespace korvel::mapper
