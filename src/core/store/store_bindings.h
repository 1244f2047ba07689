#pragma once

// Widget store bindings: the only session data read by another thread. The
// runtime thread stores a new node into a cell after a flush; the user
// interface loads it whenever it draws, without taking a lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <unordered_map>

#include "core/store/store_node.h"

namespace korvel::store {

class StoreBindingCell {
 public:
  StoreBindingCell() : node_(std::make_shared<const Node>()) {}
  explicit StoreBindingCell(Node initial) : node_(std::make_shared<const Node>(std::move(initial))) {}

  // The current node; holding the returned pointer keeps that node alive.
  std::shared_ptr<const Node> load() const { return node_.load(std::memory_order_acquire); }
  void store(Node node) { node_.store(std::make_shared<const Node>(std::move(node)), std::memory_order_release); }
  // Publishes a node that is already held elsewhere (for example inside its
  // parent object) without a holder of its own.
  void store(std::shared_ptr<const Node> node) { node_.store(std::move(node), std::memory_order_release); }

 private:
  std::atomic<std::shared_ptr<const Node>> node_;
};

// Binding id -> cell, shared between the session store (which inserts on
// bind and clears on reload) and the widget layer (which looks cells up).
class StoreBindings {
 public:
  void insert(std::uint32_t id, std::shared_ptr<StoreBindingCell> cell);
  std::shared_ptr<StoreBindingCell> find(std::uint32_t id) const;
  void clear();
  std::size_t size() const;

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::uint32_t, std::shared_ptr<StoreBindingCell>> cells_;
};

}  // namespace korvel::store
