// Built without RTTI, as V8 is: the class derives from one of V8's, whose
// type information the library does not carry. Nothing here may need it.

#include "script/js_runtime/counting_allocator.h"

namespace korvel::script::js_runtime {

CountingAllocator::CountingAllocator(std::size_t cap)
    : inner_(v8::ArrayBuffer::Allocator::NewDefaultAllocator()), cap_(cap) {}

// Claims the bytes before anything is allocated, so two threads racing for the last of the cap
// cannot both get it. Claims keep in_use_ within cap_, so cap_ - used does not wrap: with a cap of
// 100 and 90 in use, 10 bytes fit and 11 are refused. A failed exchange reloads `used`, and the
// check runs again.
bool CountingAllocator::reserve(std::size_t length) {
  std::size_t used = in_use_.load(std::memory_order_relaxed);
  do {
    if (length > cap_ - used) return false;
  } while (!in_use_.compare_exchange_weak(used, used + length, std::memory_order_relaxed));
  return true;
}

void* CountingAllocator::Allocate(std::size_t length) {
  if (!reserve(length)) return nullptr;
  void* data = inner_->Allocate(length);
  // The claim is returned when the inner allocator has no memory, or the cap would shrink for
  // good.
  if (data == nullptr) in_use_.fetch_sub(length, std::memory_order_relaxed);
  return data;
}

void* CountingAllocator::AllocateUninitialized(std::size_t length) {
  if (!reserve(length)) return nullptr;
  void* data = inner_->AllocateUninitialized(length);
  if (data == nullptr) in_use_.fetch_sub(length, std::memory_order_relaxed);
  return data;
}

void CountingAllocator::Free(void* data, std::size_t length) {
  inner_->Free(data, length);
  // Lowered only after the memory is gone, so the count does not run below what is live.
  in_use_.fetch_sub(length, std::memory_order_relaxed);
}

// Only growth is claimed up front: 100 to 160 bytes claims 60, while 100 to 40 returns 60 once the
// move has succeeded.
void* CountingAllocator::Reallocate(void* data, std::size_t old_length, std::size_t new_length) {
  if (new_length > old_length && !reserve(new_length - old_length)) return nullptr;
  void* moved = inner_->Reallocate(data, old_length, new_length);
  if (moved == nullptr && new_length > old_length) {
    in_use_.fetch_sub(new_length - old_length, std::memory_order_relaxed);
  } else if (moved != nullptr && new_length < old_length) {
    in_use_.fetch_sub(old_length - new_length, std::memory_order_relaxed);
  }
  return moved;
}

}  // namespace korvel::script::js_runtime
