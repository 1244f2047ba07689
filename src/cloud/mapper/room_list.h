#pragma once

// An area's rooms in document order, persistent: chunks of at most 64
// rooms behind shared pointers, each room with a ticket that rises along
// the list, so a room is found by its ticket without a scan and taking it
// out or putting one at the end copies one chunk and the chunk array.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "cloud/mapper/room_cache.h"

namespace korvel::mapper {

class RoomList {
  static constexpr std::size_t kChunk = 64;
  struct Chunk {
    std::vector<std::uint64_t> tickets;
    std::vector<RoomPtr> rooms;
  };
  struct Slot {
    std::shared_ptr<const Chunk> chunk;
    // Rooms up to and including this chunk's.
    std::size_t end = 0;
  };

 public:
  using value_type = RoomPtr;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = RoomPtr;
    using difference_type = std::ptrdiff_t;
    using pointer = const RoomPtr*;
    using reference = const RoomPtr&;

    const_iterator() = default;
    reference operator*() const { return (*slots_)[slot_].chunk->rooms[at_]; }
    pointer operator->() const { return &**this; }
    const_iterator& operator++() {
      if (++at_ == (*slots_)[slot_].chunk->rooms.size()) {
        ++slot_;
        at_ = 0;
      }
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++*this;
      return was;
    }
    bool operator==(const const_iterator& o) const { return slot_ == o.slot_ && at_ == o.at_; }

   private:
    friend class RoomList;
    const_iterator(const std::vector<Slot>* slots, std::size_t slot) : slots_(slots), slot_(slot) {}
    const std::vector<Slot>* slots_ = nullptr;
    std::size_t slot_ = 0;
    std::size_t at_ = 0;
  };
  using iterator = const_iterator;

  RoomList() = default;
  // Tickets from `first` on, one a room.
  explicit RoomList(const std::vector<RoomPtr>& rooms, std::uint64_t first = 0) {
    for (std::size_t i = 0; i < rooms.size(); i += kChunk) {
      auto chunk = std::make_shared<Chunk>();
      const std::size_t n = std::min(kChunk, rooms.size() - i);
      chunk->rooms.assign(rooms.begin() + static_cast<std::ptrdiff_t>(i),
                          rooms.begin() + static_cast<std::ptrdiff_t>(i + n));
      for (std::size_t k = 0; k < n; ++k) chunk->tickets.push_back(first + i + k);
      slots_.push_back(Slot{std::move(chunk), i + n});
    }
  }

  [[nodiscard]] std::size_t size() const { return slots_.empty() ? 0 : slots_.back().end; }
  [[nodiscard]] bool empty() const { return slots_.empty(); }
  const_iterator begin() const { return const_iterator(&slots_, 0); }
  const_iterator end() const { return const_iterator(&slots_, slots_.size()); }
  const RoomPtr& front() const { return slots_.front().chunk->rooms.front(); }
  const RoomPtr& back() const { return slots_.back().chunk->rooms.back(); }
  const RoomPtr& operator[](std::size_t i) const {
    const auto it = std::ranges::upper_bound(slots_, i, {}, &Slot::end);
    const std::size_t start = it == slots_.begin() ? 0 : std::prev(it)->end;
    return it->chunk->rooms[i - start];
  }
  [[nodiscard]] std::vector<RoomPtr> to_vector() const { return {begin(), end()}; }
  friend bool operator==(const RoomList& a, const RoomList& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

  // Takes out the room of this ticket; null when none holds it.
  RoomPtr take(std::uint64_t ticket) {
    const auto it = std::ranges::upper_bound(slots_, ticket, {}, [](const Slot& s) { return s.chunk->tickets.front(); });
    if (it == slots_.begin()) return nullptr;
    const std::size_t slot = static_cast<std::size_t>(std::prev(it) - slots_.begin());
    const Chunk& held = *slots_[slot].chunk;
    const auto at = std::ranges::lower_bound(held.tickets, ticket);
    if (at == held.tickets.end() || *at != ticket) return nullptr;
    const auto k = at - held.tickets.begin();
    RoomPtr out = held.rooms[static_cast<std::size_t>(k)];
    if (held.rooms.size() == 1) {
      slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(slot));
    } else {
      auto copy = std::make_shared<Chunk>(held);
      copy->tickets.erase(copy->tickets.begin() + k);
      copy->rooms.erase(copy->rooms.begin() + k);
      slots_[slot].chunk = std::move(copy);
      merge_small(slot);
    }
    recount(slot);
    return out;
  }

  // `ticket` is above every ticket held.
  void push_back(std::uint64_t ticket, RoomPtr room) {
    std::shared_ptr<Chunk> last;
    if (!slots_.empty() && slots_.back().chunk->rooms.size() < kChunk) {
      last = std::make_shared<Chunk>(*slots_.back().chunk);
      slots_.back().chunk = last;
    } else {
      last = std::make_shared<Chunk>();
      slots_.push_back(Slot{last, size()});
    }
    last->tickets.push_back(ticket);
    last->rooms.push_back(std::move(room));
    ++slots_.back().end;
  }

 private:
  // Joins a chunk left small with the next, so that many removals do not
  // leave the list in slivers.
  void merge_small(std::size_t slot) {
    if (slot + 1 >= slots_.size()) return;
    const Chunk& a = *slots_[slot].chunk;
    const Chunk& b = *slots_[slot + 1].chunk;
    if (a.rooms.size() + b.rooms.size() > kChunk / 2) return;
    auto joined = std::make_shared<Chunk>(a);
    joined->tickets.insert(joined->tickets.end(), b.tickets.begin(), b.tickets.end());
    joined->rooms.insert(joined->rooms.end(), b.rooms.begin(), b.rooms.end());
    slots_[slot].chunk = std::move(joined);
    slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(slot) + 1);
  }
  void recount(std::size_t from) {
    std::size_t end = from == 0 ? 0 : slots_[from - 1].end;
    for (std::size_t i = from; i < slots_.size(); ++i) {
      end += slots_[i].chunk->rooms.size();
      slots_[i].end = end;
    }
  }

  std::vector<Slot> slots_;
};

}  // namespace korvel::mapper
