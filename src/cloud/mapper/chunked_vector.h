#pragma once

// A persistent vector for an area's room state: elements in chunks of 64
// behind shared pointers, every chunk full but the last. A copy shares the
// chunks; an Editor copies a chunk the first time it writes to it, so an
// edit of a few elements costs those chunks and the array of chunk
// pointers, not the whole vector.

#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

namespace korvel::mapper {

template <class T>
class ChunkedVector {
  static constexpr std::size_t kShift = 6;
  static constexpr std::size_t kChunk = std::size_t{1} << kShift;
  using Chunk = std::vector<T>;

 public:
  using value_type = T;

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
  explicit ChunkedVector(std::vector<T> all) : size_(all.size()) {
    chunks_.reserve((all.size() + kChunk - 1) / kChunk);
    for (std::size_t i = 0; i < all.size(); i += kChunk) {
      const std::size_t n = std::min(kChunk, all.size() - i);
      chunks_.push_back(std::make_shared<const Chunk>(std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(i)),
                                                      std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(i + n))));
    }
  }

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  const T& operator[](std::size_t i) const { return (*chunks_[i >> kShift])[i & (kChunk - 1)]; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size_); }

  class Editor {
   public:
    explicit Editor(const ChunkedVector& from) : chunks_(from.chunks_), mine_(from.chunks_.size(), false), size_(from.size_) {}

    [[nodiscard]] std::size_t size() const { return size_; }
    const T& operator[](std::size_t i) const { return (*chunks_[i >> kShift])[i & (kChunk - 1)]; }
    T& at(std::size_t i) { return own(i >> kShift)[i & (kChunk - 1)]; }
    void set(std::size_t i, T value) { at(i) = std::move(value); }
    void push_back(T value) {
      if ((size_ & (kChunk - 1)) == 0) {
        auto fresh = std::make_shared<Chunk>();
        fresh->reserve(kChunk);
        chunks_.push_back(std::move(fresh));
        mine_.push_back(true);
      }
      own(size_ >> kShift).push_back(std::move(value));
      ++size_;
    }
    // Keeps the first `n`.
    void truncate(std::size_t n) {
      if (n >= size_) return;
      const std::size_t keep = (n + kChunk - 1) >> kShift;
      chunks_.resize(keep);
      mine_.resize(keep);
      if ((n & (kChunk - 1)) != 0) own(keep - 1).resize(n & (kChunk - 1));
      size_ = n;
    }

    ChunkedVector commit() && {
      ChunkedVector out;
      out.chunks_ = std::move(chunks_);
      out.size_ = size_;
      return out;
    }

   private:
    // The chunk, copied first unless this editor made it.
    Chunk& own(std::size_t c) {
      if (!mine_[c]) {
        chunks_[c] = std::make_shared<Chunk>(*chunks_[c]);
        mine_[c] = true;
      }
      // Made here as a non-const chunk.
      return const_cast<Chunk&>(*chunks_[c]);
    }

    std::vector<std::shared_ptr<const Chunk>> chunks_;
    std::vector<bool> mine_;
    std::size_t size_ = 0;
  };

 private:
  std::vector<std::shared_ptr<const Chunk>> chunks_;
  std::size_t size_ = 0;
};

}  // namespace korvel::mapper
