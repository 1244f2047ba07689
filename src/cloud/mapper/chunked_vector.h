/*
 * Stores a sequence that is read by index or iterator and changed only by building a new one
 * through an Editor. The Editor starts with the source's group pointers, copies what it writes to,
 * and hands the result over in commit. Flags for groups and chunks record what it has already
 * copied, so repeated writes to one place copy once.
 */
#pragma once

// A persistent vector for an area's room state: elements in chunks of 64,
// chunks in groups of 64, both behind shared pointers, every chunk and
// group full but the last. A copy shares everything; an Editor copies a
// group or chunk the first time it writes under it, so an edit of a few
// elements costs those chunks, their groups and the short array of groups.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace korvel::mapper {

template <class T>
class ChunkedVector {
  static constexpr std::size_t kShift = 6;
  static constexpr std::size_t kChunk = std::size_t{1} << kShift;
  static constexpr std::size_t kGroupShift = 2 * kShift;
  using Chunk = std::vector<T>;
  using Group = std::vector<std::shared_ptr<const Chunk>>;

 public:
  using value_type = T;

  // Holds a pointer to the vector and an index, so the vector must stay in place while iterators
  // are in use. Equality looks at the index alone, so it means something only within one vector.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    const_iterator() = default;
    reference operator*() const { return (*of_)[at_]; }
    pointer operator->() const { return &(*of_)[at_]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++at_;
      return was;
    }
    bool operator==(const const_iterator& o) const { return at_ == o.at_; }

   private:
    friend class ChunkedVector;
    const_iterator(const ChunkedVector* of, std::size_t at) : of_(of), at_(at) {}
    const ChunkedVector* of_ = nullptr;
    std::size_t at_ = 0;
  };
  using iterator = const_iterator;

  ChunkedVector() = default;
  explicit ChunkedVector(std::vector<T> all) {
    Editor ed(*this);
    for (T& e : all) ed.push_back(std::move(e));
    *this = std::move(ed).commit();
  }

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  const T& operator[](std::size_t i) const { return element(groups_, i); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size_); }

  class Editor {
   public:
    explicit Editor(const ChunkedVector& from)
        : groups_(from.groups_), group_mine_(from.groups_.size(), false), chunk_mine_(from.groups_.size(), 0),
          size_(from.size_) {}

    [[nodiscard]] std::size_t size() const { return size_; }
    const T& operator[](std::size_t i) const { return element(groups_, i); }
    // Copies a shared chunk even if the caller only reads, so reads belong in operator[]. The
    // index must be below size, and a later push_back may move the elements and leave the
    // reference dangling.
    T& at(std::size_t i) { return own_chunk(i >> kShift)[i & (kChunk - 1)]; }
    void set(std::size_t i, T value) { at(i) = std::move(value); }
    void push_back(T value) {
      const std::size_t c = size_ >> kShift;
      // A size divisible by 64 means the last chunk is full or there is none. At size 4096, c is
      // 64 and both a group and a chunk are added; at 4160, c is 65 and only a chunk is.
      if ((size_ & (kChunk - 1)) == 0) {
        if ((c & (kChunk - 1)) == 0) {
          groups_.push_back(std::make_shared<Group>());
          group_mine_.push_back(true);
          chunk_mine_.push_back(0);
        }
        auto fresh = std::make_shared<Chunk>();
        fresh->reserve(kChunk);
        own_group(c >> kShift).push_back(std::move(fresh));
        // Marked as made here, so own_chunk appends to it directly; a copy would not be sure to
        // keep the reserved room.
        chunk_mine_[c >> kShift] |= std::uint64_t{1} << (c & (kChunk - 1));
      }
      own_chunk(c).push_back(std::move(value));
      ++size_;
    }
    // Keeps the first `n`.
    void truncate(std::size_t n) {
      if (n >= size_) return;
      // Both counts round up. For n = 4100 that gives 65 chunks in 2 groups; the last group is cut
      // to 1 chunk and that chunk to 4 elements.
      const std::size_t chunks = (n + kChunk - 1) >> kShift;
      const std::size_t groups = (chunks + kChunk - 1) >> kShift;
      groups_.resize(groups);
      group_mine_.resize(groups);
      chunk_mine_.resize(groups);
      // A zero remainder means the last group is full, or that nothing is left when n is 0, so
      // nothing is copied or indexed.
      if ((chunks & (kChunk - 1)) != 0) own_group(groups - 1).resize(chunks & (kChunk - 1));
      if ((n & (kChunk - 1)) != 0) own_chunk(chunks - 1).resize(n & (kChunk - 1));
      size_ = n;
    }

    // Moves the groups out and leaves null pointers behind, so the editor must not be used
    // afterwards.
    ChunkedVector commit() && {
      ChunkedVector out;
      out.groups_.reserve(groups_.size());
      for (auto& g : groups_) out.groups_.push_back(std::move(g));
      out.size_ = size_;
      return out;
    }

   private:
    // Made here as non-const, so writing through them is sound.
    Group& own_group(std::size_t g) {
      if (!group_mine_[g]) {
        groups_[g] = std::make_shared<Group>(*groups_[g]);
        group_mine_[g] = true;
      }
      return const_cast<Group&>(*groups_[g]);
    }
    Chunk& own_chunk(std::size_t c) {
      // The group comes first because replacing a chunk rewrites a pointer inside it. A freshly
      // copied group still shares its chunks, hence the separate bit for each.
      Group& group = own_group(c >> kShift);
      const std::uint64_t bit = std::uint64_t{1} << (c & (kChunk - 1));
      auto& chunk = group[c & (kChunk - 1)];
      if ((chunk_mine_[c >> kShift] & bit) == 0) {
        chunk = std::make_shared<Chunk>(*chunk);
        chunk_mine_[c >> kShift] |= bit;
      }
      return const_cast<Chunk&>(*chunk);
    }

    std::vector<std::shared_ptr<const Group>> groups_;
    std::vector<bool> group_mine_;
    // Per group, the chunks made here, one bit each.
    std::vector<std::uint64_t> chunk_mine_;
    std::size_t size_ = 0;
  };

 private:
  static const T& element(const std::vector<std::shared_ptr<const Group>>& groups, std::size_t i) {
    // Index 5000 is in group 1, chunk 14 of that group, element 8: 4096 + 14 * 64 + 8. There is no
    // bounds check.
    return (*(*groups[i >> kGroupShift])[(i >> kShift) & (kChunk - 1)])[i & (kChunk - 1)];
  }

  std::vector<std::shared_ptr<const Group>> groups_;
  std::size_t size_ = 0;
};

}  // namespace korvel::mapper
