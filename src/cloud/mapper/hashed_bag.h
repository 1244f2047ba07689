#pragma once

// A persistent multimap from 64-bit hashes to entries, for atlas indexes
// that must change in time proportional to the change, not to the atlas.
// Three levels of 64 shared slots lead to small vectors of entries; an
// editor copies only the slots and vectors it touches, so successive
// versions share everything else and a commit copies a few short arrays.
// Entries of one hash keep the order in which they were put in.

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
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
      auto [it, fresh] = touched_.try_emplace(key_of(hash));
      if (fresh) it->second = std::make_shared<Shard>(base_.slot(hash));
      return *it->second;
    }

    HashedBag commit() && {
      if (touched_.empty()) return base_;
      auto top = std::make_shared<Top>(*base_.top_);
      std::unordered_map<std::uint32_t, std::shared_ptr<Middle>> middles;
      std::unordered_map<std::uint32_t, std::shared_ptr<Lower>> lowers;
      for (auto& [key, shard] : touched_) {
        auto [m, new_middle] = middles.try_emplace(static_cast<std::uint32_t>(top_of(key)));
        if (new_middle) {
          const auto& old = (*top)[top_of(key)];
          m->second = old ? std::make_shared<Middle>(*old) : std::make_shared<Middle>();
        }
        auto [l, new_lower] = lowers.try_emplace(key >> kBits);
        if (new_lower) {
          const auto& old = (*m->second)[middle_of(key)];
          l->second = old ? std::make_shared<Lower>(*old) : std::make_shared<Lower>();
        }
        (*l->second)[lower_of(key)] = shard->empty() ? nullptr : std::move(shard);
      }
      for (auto& [index, lower] : lowers) (*middles.at(index >> kBits))[index & (kFan - 1)] = std::move(lower);
      for (auto& [index, middle] : middles) (*top)[index] = std::move(middle);
      HashedBag out;
      out.top_ = std::move(top);
      return out;
    }

   private:
    const HashedBag& base_;
    std::unordered_map<std::uint32_t, std::shared_ptr<Shard>> touched_;
  };

 private:
  std::shared_ptr<const Top> top_;
};

}  // namespace korvel::mapper
