/*
 * Holds an optional Json behind a unique_ptr, where a null pointer means no value. Copies are
 * deep, so two objects never share a value, while moves hand over the pointer and leave the source
 * empty.
 */
#include "base/json/optional_json.h"

#include <utility>

#include <nlohmann/json.hpp>

namespace korvel {

OptionalJson::OptionalJson() noexcept = default;
OptionalJson::OptionalJson(std::nullopt_t) noexcept {}
OptionalJson::OptionalJson(Json value) : value_(std::make_unique<Json>(std::move(value))) {}
OptionalJson::OptionalJson(const OptionalJson& other)
    : value_(other.value_ ? std::make_unique<Json>(*other.value_) : nullptr) {}
OptionalJson::OptionalJson(OptionalJson&& other) noexcept = default;
OptionalJson::~OptionalJson() = default;

OptionalJson& OptionalJson::operator=(const OptionalJson& other) {
  // The self-check avoids a needless copy of the whole tree.
  if (this != &other) value_ = other.value_ ? std::make_unique<Json>(*other.value_) : nullptr;
  return *this;
}
OptionalJson& OptionalJson::operator=(OptionalJson&& other) noexcept = default;
OptionalJson& OptionalJson::operator=(std::nullopt_t) noexcept {
  value_.reset();
  return *this;
}
OptionalJson& OptionalJson::operator=(Json value) {
  // An existing allocation is reused, so the address of the held Json stays the same across this
  // assignment.
  if (value_) {
    *value_ = std::move(value);
  } else {
    value_ = std::make_unique<Json>(std::move(value));
  }
  return *this;
}

void OptionalJson::reset() noexcept { value_.reset(); }

bool operator==(const OptionalJson& a, const OptionalJson& b) {
  // If either side is empty, they are equal only when both are; past this line both can be
  // dereferenced.
  if (!a || !b) return a.has_value() == b.has_value();
  return *a == *b;
}
bool operator==(const OptionalJson& a, const Json& b) { return a && *a == b; }

}  // namespace korvel
