#pragma once

// A persistent hash table keyed by room number, for an area's room state:
// buckets of a few dozen entries behind shared pointers, so a copy shares
// every bucket and an edit copies only the buckets it touches and their
// pages of bucket pointers. Used as a map (insert_or_assign/erase: one entry a
// number) or as a multimap (add/remove_entry). Iteration goes bucket by
// bucket, each in the order its entries came; nothing may rely on it.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <memory>
#include <utility>
#include <vector>

#include "cloud/map/map_ids.h"

namespace korvel::mapper {

// A fixed-length array of shared pointers in pages of 16, the pages behind
// shared pointers themselves: a copy costs the page array, a write one page.
template <class T>
class PagedPointers {
  static constexpr std::size_t kShift = 4;
  static constexpr std::size_t kPage = std::size_t{1} << kShift;
  using Page = std::array<std::shared_ptr<const T>, kPage>;

 public:
  PagedPointers() = default;
  explicit PagedPointers(std::vector<std::shared_ptr<const T>> all) : size_(all.size()) {
    pages_.reserve((all.size() + kPage - 1) / kPage);
    for (std::size_t at = 0; at < all.size(); at += kPage) {
      auto page = std::make_shared<Page>();
      for (std::size_t i = 0; i < kPage && at + i < all.size(); ++i) (*page)[i] = std::move(all[at + i]);
      pages_.push_back(std::move(page));
    }
  }

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  const std::shared_ptr<const T>& operator[](std::size_t i) const { return (*pages_[i >> kShift])[i & (kPage - 1)]; }
  // Whether element `i` lies in a page this array shares with `other`, of
  // the same length: then it and the rest of its page are the same.
  [[nodiscard]] bool shares_page_of(const PagedPointers& other, std::size_t i) const {
    return pages_[i >> kShift] == other.pages_[i >> kShift];
  }
  static constexpr std::size_t page_size() { return kPage; }

  // Writes, in order, each page copied once.
  void set(std::vector<std::pair<std::size_t, std::shared_ptr<const T>>> writes) {
    std::ranges::stable_sort(writes, {}, &std::pair<std::size_t, std::shared_ptr<const T>>::first);
    std::shared_ptr<Page> page;
    std::size_t held = 0;
    for (auto& [i, value] : writes) {
      if (!page || held != (i >> kShift)) {
        held = i >> kShift;
        page = std::make_shared<Page>(*pages_[held]);
        pages_[held] = page;
      }
      (*page)[i & (kPage - 1)] = std::move(value);
    }
  }

 private:
  std::vector<std::shared_ptr<const Page>> pages_;
  std::size_t size_ = 0;
};

template <class Value>
class NumberTable {
 public:
  using Number = map::RoomNumber;
  using value_type = std::pair<Number, Value>;
  using Bucket = std::vector<value_type>;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = NumberTable::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;

    const_iterator() = default;
    reference operator*() const { return (*(*buckets_)[bucket_])[at_]; }
    pointer operator->() const { return &**this; }
    const_iterator& operator++() {
      ++at_;
      settle();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++*this;
      return was;
    }
    bool operator==(const const_iterator& o) const { return bucket_ == o.bucket_ && at_ == o.at_; }

   private:
    friend class NumberTable;
    const_iterator(const PagedPointers<Bucket>* buckets, std::size_t bucket, std::size_t at)
        : buckets_(buckets), bucket_(bucket), at_(at) {}
    // Moves past empty buckets; the end is (bucket count, 0).
    void settle() {
      while (bucket_ < buckets_->size() && (!(*buckets_)[bucket_] || at_ >= (*buckets_)[bucket_]->size())) {
        ++bucket_;
        at_ = 0;
      }
    }
    const PagedPointers<Bucket>* buckets_ = nullptr;
    std::size_t bucket_ = 0;
    std::size_t at_ = 0;
  };
  using iterator = const_iterator;

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }

  const_iterator begin() const {
    const_iterator it(&buckets_, 0, 0);
    it.settle();
    return it;
  }
  const_iterator end() const { return const_iterator(&buckets_, buckets_.size(), 0); }

  // The first entry of the number.
  const_iterator find(Number n) const {
    if (buckets_.empty()) return end();
    const std::size_t b = bucket_of(n);
    if (const auto& bucket = buckets_[b]) {
      for (std::size_t i = 0; i < bucket->size(); ++i) {
        if ((*bucket)[i].first == n) return const_iterator(&buckets_, b, i);
      }
    }
    return end();
  }
  [[nodiscard]] bool contains(Number n) const { return find(n) != end(); }

  // Every entry of the number, in the order they came.
  template <class Visit>
  void for_each_of(Number n, Visit&& visit) const {
    if (buckets_.empty()) return;
    if (const auto& bucket = buckets_[bucket_of(n)]) {
      for (const value_type& e : *bucket) {
        if (e.first == n) visit(e.second);
      }
    }
  }

  // The buckets of `other`, a table made from this one by edits, that it
  // does not share with this one, each given to `visit(mine, theirs)` (a
  // bucket may be null) beside this table's; a page of buckets shared costs
  // one comparison. False when the tables are laid out apart (one was
  // rehashed) or `visit` returned false.
  template <class Visit>
  bool all_unshared_buckets(const NumberTable& other, Visit&& visit) const {
    if (buckets_.size() != other.buckets_.size()) return false;
    for (std::size_t b = 0; b < buckets_.size();) {
      if (buckets_.shares_page_of(other.buckets_, b)) {
        b += PagedPointers<Bucket>::page_size() - b % PagedPointers<Bucket>::page_size();
        continue;
      }
      if (buckets_[b] != other.buckets_[b] && !visit(buckets_[b].get(), other.buckets_[b].get())) return false;
      ++b;
    }
    return true;
  }

  // Room for `n` entries without growing; also sets the iteration order.
  void reserve(std::size_t n) {
    if (n > capacity()) rehash(n / kLoad + 1);
  }
  // At least `buckets` buckets, and enough for the entries held.
  void rehash(std::size_t buckets) {
    const std::size_t count = std::bit_ceil(std::max({buckets, size_ / kLoad + 1, std::size_t{1}}));
    std::vector<Bucket> fresh(count);
    const std::size_t mask = count - 1;
    for (std::size_t b = 0; b < buckets_.size(); ++b) {
      if (const auto& bucket = buckets_[b]) {
        for (const value_type& e : *bucket) fresh[hash(e.first) & mask].push_back(e);
      }
    }
    fill(std::move(fresh));
  }

  void insert_or_assign(Number n, Value v) {
    Bucket bucket = copy_of(n);
    const auto it = std::ranges::find(bucket, n, &value_type::first);
    if (it != bucket.end()) {
      it->second = std::move(v);
    } else {
      bucket.emplace_back(n, std::move(v));
      ++size_;
    }
    settle(n, bucket);
  }
  // Every entry of the number; how many there were.
  std::size_t erase(Number n) {
    if (!contains(n)) return 0;
    Bucket bucket = copy_of(n);
    const std::size_t gone = std::erase_if(bucket, [&](const value_type& e) { return e.first == n; });
    size_ -= gone;
    settle(n, bucket);
    return gone;
  }

  // A further entry for the number.
  void add(Number n, Value v) {
    Bucket bucket = copy_of(n);
    bucket.emplace_back(n, std::move(v));
    ++size_;
    settle(n, bucket);
  }
  // One entry equal to (n, v); false when there is none.
  bool remove_entry(Number n, const Value& v) {
    if (buckets_.empty()) return false;
    const auto& held = buckets_[bucket_of(n)];
    if (!held || std::ranges::find(*held, value_type{n, v}) == held->end()) return false;
    Bucket bucket = copy_of(n);
    bucket.erase(std::ranges::find(bucket, value_type{n, v}));
    --size_;
    settle(n, bucket);
    return true;
  }

  // Further entries, in order, at the cost of one pass over the table.
  void add_all(const std::vector<value_type>& in) {
    size_ += in.size();
    const std::size_t count = std::bit_ceil(std::max({buckets_.size(), size_ / kLoad + 1, std::size_t{1}}));
    std::vector<Bucket> fresh(count);
    const std::size_t mask = count - 1;
    for (std::size_t b = 0; b < buckets_.size(); ++b) {
      if (const auto& bucket = buckets_[b]) {
        for (const value_type& e : *bucket) fresh[hash(e.first) & mask].push_back(e);
      }
    }
    for (const value_type& e : in) fresh[hash(e.first) & mask].push_back(e);
    fill(std::move(fresh));
  }

  // Takes out one entry equal to each of `out`, then puts in each of `in`,
  // copying each bucket touched once. False when an entry of `out` was
  // missing; the rest is done all the same.
  bool replace_entries(const std::vector<value_type>& out, const std::vector<value_type>& in) {
    if (buckets_.empty()) fill(std::vector<Bucket>(1));
    std::vector<std::pair<std::size_t, Bucket>> edited;
    const auto bucket = [&](Number n) -> Bucket& {
      const std::size_t b = bucket_of(n);
      for (auto& [at, held] : edited) {
        if (at == b) return held;
      }
      const auto& held = buckets_[b];
      edited.emplace_back(b, held ? *held : Bucket{});
      return edited.back().second;
    };
    bool found = true;
    for (const value_type& e : out) {
      Bucket& b = bucket(e.first);
      const auto it = std::ranges::find(b, e);
      if (it == b.end()) {
        found = false;
        continue;
      }
      b.erase(it);
      --size_;
    }
    for (const value_type& e : in) {
      bucket(e.first).push_back(e);
      ++size_;
    }
    std::vector<std::pair<std::size_t, std::shared_ptr<const Bucket>>> writes;
    writes.reserve(edited.size());
    for (auto& [at, b] : edited) writes.emplace_back(at, b.empty() ? nullptr : std::make_shared<const Bucket>(std::move(b)));
    buckets_.set(std::move(writes));
    if (size_ > 2 * capacity()) rehash(buckets_.size() * 4);
    return found;
  }

 private:
  // Entries a bucket holds on average. An edit copies a bucket and a page of
  // bucket pointers, a copy of the table the page array; plain values copy
  // cheaply, so their buckets are larger.
  static constexpr std::size_t kLoad = std::is_trivially_copyable_v<Value> ? 64 : 32;

  static std::uint64_t hash(Number n) {
    std::uint64_t z = static_cast<std::uint32_t>(n) * 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    return z ^ (z >> 31);
  }
  std::size_t bucket_of(Number n) const { return hash(n) & (buckets_.size() - 1); }
  std::size_t capacity() const { return buckets_.size() * kLoad; }

  // The number's bucket, for an edit that settle() puts back: other tables
  // may share the one held.
  Bucket copy_of(Number n) {
    if (buckets_.empty()) fill(std::vector<Bucket>(1));
    const auto& held = buckets_[bucket_of(n)];
    return held ? *held : Bucket{};
  }
  void settle(Number n, Bucket& bucket) {
    std::vector<std::pair<std::size_t, std::shared_ptr<const Bucket>>> write;
    write.emplace_back(bucket_of(n), bucket.empty() ? nullptr : std::make_shared<const Bucket>(std::move(bucket)));
    buckets_.set(std::move(write));
    if (size_ > 2 * capacity()) rehash(buckets_.size() * 4);
  }
  // The buckets, empty ones held as none.
  void fill(std::vector<Bucket> fresh) {
    std::vector<std::shared_ptr<const Bucket>> held(fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      if (!fresh[i].empty()) held[i] = std::make_shared<const Bucket>(std::move(fresh[i]));
    }
    buckets_ = PagedPointers<Bucket>(std::move(held));
  }

  PagedPointers<Bucket> buckets_;
  std::size_t size_ = 0;
};

}  // namespace korvel::mapper
