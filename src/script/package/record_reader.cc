/*
 * Reads one package record from JSON in either of two forms: an object whose keys are looked up in
 * the shape, or an array whose positions are the field indices. The caller's callback consumes
 * each value while `seen` collects the fields met. An object with absent fields still reads
 * successfully, so callers learn of them from `seen` and can build the error with `missing_field`.
 */
#include "script/package/record_reader.h"

#include <fmt/format.h>

namespace korvel::script::package::record {

Status read(json::JsonReader& reader, const Shape& shape, std::vector<bool>& seen,
            const std::function<Status(std::size_t)>& read_field) {
  seen.assign(shape.fields.size(), false);
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  const std::string expected = fmt::format("struct {}", shape.type_name);
  if (*kind == json::JsonReader::Kind::Array) {
    if (auto st = reader.begin_array(expected); !st) return st;
    std::size_t count = 0;
    for (;;) {
      auto more = reader.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      // Checked before the callback runs, so `read_field` is never given an index past the last
      // field.
      if (count == shape.fields.size()) return std::unexpected(reader.error("trailing characters"));
      if (auto st = read_field(count); !st) return st;
      seen[count++] = true;
    }
    // Optional fields may be left off the end of the array; their `seen` flags stay false.
    if (count < shape.min_elements) {
      return std::unexpected(reader.error(fmt::format("invalid length {}, expected struct {} with {} elements", count,
                                                      shape.type_name, shape.fields.size())));
    }
    return {};
  }
  if (auto st = reader.begin_object(expected); !st) return st;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) return {};
    std::optional<std::size_t> field;
    for (std::size_t i = 0; i < shape.fields.size() && !field; ++i) {
      if (shape.fields[i] == **key) field = i;
    }
    for (const auto& [alias, index] : shape.aliases) {
      if (!field && alias == **key) field = index;
    }
    if (!field) {
      if (auto st = reader.skip_value(); !st) return st;
      continue;
    }
    // An alias resolves to the same index as the field's own key, so giving both spellings is a
    // duplicate, reported under the field's own name.
    if (seen[*field]) {
      return std::unexpected(reader.error(fmt::format("duplicate field `{}`", shape.fields[*field])));
    }
    seen[*field] = true;
    if (auto st = read_field(*field); !st) return st;
  }
}

Error missing_field(const json::JsonReader& reader, std::string_view name) {
  return reader.error(fmt::format("missing field `{}`", name));
}

}  // namespace korvel::script::package::record
