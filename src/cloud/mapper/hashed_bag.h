#pragma once

// A persistent multimap from 64-bit hashes to entries, for atlas indexes
// that must change in time proportional to the change, not to the atlas.
// Two levels of 256 shared slots lead to small vectors of entries; an
// editor copies only the slots and vectors it touches, so successive
// versions share everything else. Entries of one hash keep the order in
// which they were put in.

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace korvel::mapper {

template <class Entry>
class HashedBag {
  using Shard = std::vector<Entry>;
  using Middle = std::array<std::shared_ptr<const Shard>, 256>;
  using Top = std::array<std::shared_ptr<const Middle>, 256>;

 public:
  HashedBag() : top_(std::make_shared<const Top>()) {}

  // The entries whose hash shares this one's slot (callers filter on
  // their own key); none is an empty list.
  const std::vector<Entry>& slot(std::uint64_t hash) const {
    static const Shard kEmpty;
    const auto& middle = (*top_)[hash >> 56];
    if (!middle) return kEmpty;
    const auto& shard = (*middle)[(hash >> 48) & 0xff];
    return shard ? *shard : kEmpty;
  }

  class Editor {
   public:
    explicit Editor(const HashedBag& from) : base_(from) {}

    // The slot's entries, copied on first touch.
    std::vector<Entry>& slot(std::uint64_t hash) {
      const std::uint32_t key = static_cast<std::uint32_t>(hash >> 48);
      auto [it, fresh] = touched_.try_emplace(key);
      if (fresh) it->second = std::make_shared<Shard>(base_.slot(hash));
      return *it->second;
    }

    HashedBag commit() && {
      if (touched_.empty()) return base_;
      auto top = std::make_shared<Top>(*base_.top_);
      std::unordered_map<std::uint32_t, std::shared_ptr<Middle>> middles;
      for (auto& [key, shard] : touched_) {
        auto [it, fresh] = middles.try_emplace(key >> 8);
        if (fresh) {
          const auto& old = (*top)[key >> 8];
          it->second = old ? std::make_shared<Middle>(*old) : std::make_shared<Middle>();
        }
        (*it->second)[key & 0xff] = shard->empty() ? nullptr : std::move(shard);
      }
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
