/*
 * Builds a script value with a stack of open containers: each finished value goes into the
 * innermost one, and a container joins its parent only when closed.
 */
#include "cloud/map/form/record_writer.h"

#include <utility>

namespace korvel::map::form {
namespace {
constexpr std::int64_t kMaxSafeInteger = 9007199254740991;
}

void ScriptSink::integer(std::int64_t value) {
  if (value >= -kMaxSafeInteger && value <= kMaxSafeInteger) {
    put(ScriptValue::number(static_cast<double>(value)));
  } else {
    put(ScriptValue::bigint(std::to_string(value)));
  }
}

void ScriptSink::open(ScriptValue container) {
  open_.emplace_back(std::move(key_), std::move(container));
  key_.clear();
}

void ScriptSink::close() {
  auto [key, done] = std::move(open_.back());
  // Popped before put, so that put sees the parent, or an empty stack for the root, instead of
  // this container.
  open_.pop_back();
  key_ = std::move(key);
  put(std::move(done));
}

void ScriptSink::put(ScriptValue value) {
  if (open_.empty()) {
    root_ = std::move(value);
    return;
  }
  ScriptValue& parent = open_.back().second;
  if (parent.kind() == ScriptValue::Kind::Array) {
    parent.push_element(std::move(value));
  } else {
    parent.push_property(std::move(key_), std::move(value));
  }
  key_.clear();
}

}  // namespace korvel::map::form
