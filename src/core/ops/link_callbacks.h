#pragma once

// The click handlers behind the callback links of one isolate: the newest
// 8192 registered, the oldest pushed out first. A link carries the id its
// handler got and the instance number of the isolate that made it. Ids are
// running numbers that the table never hands out twice, and a lookup names
// the instance, so a link whose handler was pushed out, or that an earlier
// isolate of the session made (before a reload), finds nothing rather than
// another handler.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include <v8.h>

namespace korvel::ops {

class LinkCallbacks {
 public:
  static constexpr std::size_t kCapacity = 8192;

  explicit LinkCallbacks(std::uint64_t instance) : instance_(instance) {}

  std::uint64_t instance() const { return instance_; }

  // Keeps a handle to `fn`; returns its id.
  std::uint64_t add(v8::Isolate* isolate, v8::Local<v8::Function> fn);

  // The handler that link (instance, id) was made for, while it is held.
  std::optional<v8::Local<v8::Function>> find(v8::Isolate* isolate, std::uint64_t instance, std::uint64_t id) const;

  std::size_t size() const { return entries_.size(); }

 private:
  std::uint64_t instance_;
  std::deque<v8::Global<v8::Function>> entries_;
  // How many entries were pushed out: the id of the oldest held entry.
  std::uint64_t removed_ = 0;
};

// The table of the isolate an op runs in, made on first use for the
// isolate's instance number.
LinkCallbacks& link_callbacks(v8::Isolate* isolate);

}  // namespace korvel::ops
