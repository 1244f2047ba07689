#pragma once

// The small values that records of every format read alike through a
// JsonReader, and the one way a read value lands in its member.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json/json_reader.h"

namespace korvel::json {

// Stores a read value into its member, or passes the read's error on.
template <class T, class U>
[[nodiscard]] Status assign(Result<T>&& value, U& member) {
  if (!value) return std::unexpected(value.error());
  member = std::move(*value);
  return {};
}

// An array of strings; null and other types are refused.
[[nodiscard]] Result<std::vector<std::string>> read_text_list(JsonReader& reader);
// A string, or null for none.
[[nodiscard]] Result<std::optional<std::string>> read_optional_text(JsonReader& reader);

}  // namespace korvel::json
