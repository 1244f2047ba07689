#pragma once

// The array buffer allocator of one isolate: V8's default allocator, with a
// cap on the bytes live at once. An allocation past the cap fails, which
// the script sees as a RangeError, instead of taking the process's memory.

#include <atomic>
#include <cstddef>
#include <memory>

#include <v8.h>

namespace korvel::script::js_runtime {

class CountingAllocator final : public v8::ArrayBuffer::Allocator {
 public:
  explicit CountingAllocator(std::size_t cap);

  void* Allocate(std::size_t length) override;
  void* AllocateUninitialized(std::size_t length) override;
  void Free(void* data, std::size_t length) override;
  void* Reallocate(void* data, std::size_t old_length, std::size_t new_length) override;

  std::size_t cap() const { return cap_; }
  std::size_t in_use() const { return in_use_.load(std::memory_order_relaxed); }

 private:
  bool reserve(std::size_t length);

  std::unique_ptr<v8::ArrayBuffer::Allocator> inner_;
  std::size_t cap_;
  // Buffers are freed on V8's threads too.
  std::atomic<std::size_t> in_use_{0};
};

// A buffer of `length` bytes from the isolate's allocator, or none when the
// allocator refuses it (V8's own ArrayBuffer::New aborts the process then).
// Uninitialised: the caller fills all of it.
[[nodiscard]] std::shared_ptr<v8::BackingStore> new_backing_store(v8::Isolate* isolate, std::size_t length);

}  // namespace korvel::script::js_runtime
