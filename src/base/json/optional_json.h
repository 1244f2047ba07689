#pragma once

// An optional JSON value for records that headers hold by value while the
// JSON type is only declared (base/json/json_fwd.h): std::optional<Json>
// needs nlohmann's full header wherever the record is defined, this needs
// it only where the value is read. The value lives on the heap; copies,
// comparisons and destruction are compiled once, in optional_json.cc.
// It reads as std::optional<Json> does: `if (v)`, `*v`, `v->is_string()`,
// `v = Json(...)`, `v = std::nullopt`, `v == Json(...)`.

#include <memory>
#include <optional>

#include "base/json/json_fwd.h"

namespace korvel {

class OptionalJson {
 public:
  OptionalJson() noexcept;
  OptionalJson(std::nullopt_t) noexcept;  // NOLINT: converts as std::optional does
  OptionalJson(Json value);               // NOLINT: converts as std::optional does
  OptionalJson(const OptionalJson& other);
  OptionalJson(OptionalJson&& other) noexcept;
  OptionalJson& operator=(const OptionalJson& other);
  OptionalJson& operator=(OptionalJson&& other) noexcept;
  OptionalJson& operator=(std::nullopt_t) noexcept;
  OptionalJson& operator=(Json value);
  ~OptionalJson();

  bool has_value() const noexcept { return value_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }
  const Json& operator*() const { return *value_; }
  Json& operator*() { return *value_; }
  const Json* operator->() const { return value_.get(); }
  Json* operator->() { return value_.get(); }
  void reset() noexcept;

  // Equal when both are empty or both hold equal values, as std::optional.
  friend bool operator==(const OptionalJson& a, const OptionalJson& b);
  friend bool operator==(const OptionalJson& a, const Json& b);
  friend bool operator==(const OptionalJson& a, std::nullopt_t) noexcept { return !a.has_value(); }

 private:
  std::unique_ptr<Json> value_;
};

}  // namespace korvel
