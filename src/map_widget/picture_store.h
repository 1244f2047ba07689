#pragma once

// Pictures the threads drawing one view's tiles share, each made once: a
// first frame's threads meet the same few items, and each making its own
// pictures drew every one of them several times over. A thread keeps the
// pictures it has used in a map of its own and asks the store, under its
// lock, only for a key it has not used yet.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace korvel::map_widget {

template <class Key, class Hash, class Picture>
class PictureStore {
 public:
  using Ptr = std::shared_ptr<const Picture>;
  enum class Met { First, Again, Made };

  explicit PictureStore(std::size_t most) : most_(std::max<std::size_t>(1, most / kShards)) {}

  // Whether `key` is met for the first time of all threads (and marks it),
  // again before anyone made its picture, or with its picture made, then
  // in `made`.
  Met meet(const Key& key, Ptr& made) {
    Shard& shard = shard_of(key);
    const std::scoped_lock lock(shard.mutex);
    const auto it = shard.entries.find(key);
    if (it == shard.entries.end()) {
      // Beyond this many (a map of items at scattered fractions) the
      // pictures start again; those handed out live on where they are held.
      if (shard.entries.size() >= most_) shard.entries.clear();
      shard.entries.emplace(key, nullptr);
      return Met::First;
    }
    if (!it->second) return Met::Again;
    made = it->second;
    return Met::Made;
  }
  // Keeps `made` as the picture of `key`, unless another thread made it
  // meanwhile; the one kept.
  Ptr offer(const Key& key, Ptr made) {
    Shard& shard = shard_of(key);
    const std::scoped_lock lock(shard.mutex);
    Ptr& kept = shard.entries[key];
    if (!kept) kept = std::move(made);
    return kept;
  }

 private:
  // The keys fall into shards by their hash, each under a lock of its own:
  // a first frame's threads each meet every key of their tiles for the
  // first time at once, and one lock over all kept them waiting for each
  // other.
  static constexpr std::size_t kShards = 16;
  struct Shard {
    std::mutex mutex;
    // Null for a key met once.
    std::unordered_map<Key, Ptr, Hash> entries;
  };
  Shard& shard_of(const Key& key) {
    // The high bits: the maps inside take the low ones.
    const auto h = static_cast<std::uint64_t>(Hash{}(key));
    return shards_[((h * 0x9E3779B97F4A7C15ULL) >> 32) % kShards];
  }

  std::size_t most_;
  std::array<Shard, kShards> shards_;
};

// A thread's own pictures out of a store.
template <class Key, class Hash, class Picture>
class KeptPictures {
 public:
  using Store = PictureStore<Key, Hash, Picture>;
  using Ptr = typename Store::Ptr;

  explicit KeptPictures(std::size_t most) : own_(std::make_unique<Store>(most)), store_(own_.get()), most_(most) {}
  KeptPictures(Store& shared, std::size_t most) : store_(&shared), most_(most) {}

  // The picture of `key`, made by `make` on its second meeting of all
  // threads; none on its first, when the caller draws it.
  template <class Make>
  const Picture* find(const Key& key, const Make& make) {
    if (const auto it = held_.find(key); it != held_.end()) return it->second.get();
    Ptr picture;
    switch (store_->meet(key, picture)) {
      case Store::Met::First: return nullptr;
      case Store::Met::Again: picture = store_->offer(key, std::make_shared<const Picture>(make())); break;
      case Store::Met::Made: break;
    }
    if (held_.size() >= most_) held_.clear();
    return held_.emplace(key, std::move(picture)).first->second.get();
  }

 private:
  std::unique_ptr<Store> own_;
  Store* store_;
  std::size_t most_;
  std::unordered_map<Key, Ptr, Hash> held_;
};

}  // namespace korvel::map_widget
