#pragma once

// Reusing a shared object in place once nobody else holds it.

#include <atomic>
#include <memory>

namespace korvel::store {

// Whether `held` is the only holder of its object, so that the caller may
// write the object in place instead of making a new one.
//
// The other holders may have been readers on other threads (a delivery
// sharing a text, a binding cell sharing a node, a snapshot sharing a
// sample). Each let go with a decrement that releases, so its reads happen
// before it; use_count() itself is a relaxed load and orders nothing. The
// acquire fence after seeing a count of 1 pairs with those releases: every
// read made through the dropped references happens before the caller's
// writes, and no reader can see them half done. The count cannot rise again
// behind the caller's back: only its own reference is left to copy (no
// weak_ptr is ever taken to these objects).
template <class T>
[[nodiscard]] inline bool sole_holder(const std::shared_ptr<T>& held) {
  if (held.use_count() != 1) return false;
  std::atomic_thread_fence(std::memory_order_acquire);
  return true;
}

}  // namespace korvel::store
