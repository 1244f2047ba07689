#pragma once

// The one rule set by which package records (manifest, permissions,
// capability groups, parameter declarations, lock entries) are read from JSON
// text: keys matched exactly, unknown keys skipped with their values, a
// repeated key refused with "duplicate field `{}`", and the record also
// accepted as an array of its values in field order. Errors carry the
// position (" at line L column C").

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json/json_reader.h"
#include "base/json/read_values.h"

namespace korvel::script::package::record {

// Package documents nest at most 127 arrays and objects deep; the 128th
// level is "recursion limit exceeded".
inline constexpr std::size_t kMaxDepth = 127;

struct Shape {
  std::string_view type_name;  // "PackageManifest", as in "struct PackageManifest"
  std::span<const std::string_view> fields;
  // Other spellings of a field's key ("options" for "params").
  std::span<const std::pair<std::string_view, std::size_t>> aliases = {};
  // Elements the array form needs at least (the leading required fields).
  std::size_t min_elements = 0;
};

// Reads one record; `read_field` reads the value of field i. On return
// `seen[i]` tells which fields were given.
[[nodiscard]] Status read(json::JsonReader& reader, const Shape& shape, std::vector<bool>& seen,
                          const std::function<Status(std::size_t)>& read_field);

// "missing field `<name>`" at the reader's position.
[[nodiscard]] Error missing_field(const json::JsonReader& reader, std::string_view name);

// Read as every JSON record reads them.
using json::assign;
using json::read_optional_text;
using json::read_text_list;

// A JSON array of records, each read by `read_one`.
template <class T>
Result<std::vector<T>> read_list(json::JsonReader& reader, Result<T> (*read_one)(json::JsonReader&)) {
  std::vector<T> out;
  if (auto st = reader.begin_array("a sequence"); !st) return std::unexpected(st.error());
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return out;
    auto item = read_one(reader);
    if (!item) return std::unexpected(item.error());
    out.push_back(std::move(*item));
  }
}

}  // namespace korvel::script::package::record
