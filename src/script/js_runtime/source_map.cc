/*
 * Decodes the "mappings" of a JSON source map once into segments per generated line, then answers
 * position lookups by binary search. Parsing turns the base64 VLQ differences into absolute
 * 0-based positions and sorts each line by generated column, the order the lookup relies on.
 * Malformed input fails the whole parse, so no partly read map is returned.
 */
#include "script/js_runtime/source_map.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace korvel::script::js_runtime {
namespace {

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// One base64 VLQ value from `text` at `pos`; nothing when malformed.
std::optional<std::int64_t> read_vlq(std::string_view text, std::size_t& pos) {
  // Each digit carries five value bits, lowest first, and bit 32 says another follows; the lowest
  // bit of the result is the sign. "2B" gives 54 and 1: 22 + (1 << 5) = 54, so 27, while "D" gives
  // 3, so -1.
  std::int64_t value = 0;
  int shift = 0;
  while (pos < text.size()) {
    const int digit = base64_value(text[pos++]);
    if (digit < 0 || shift > 32) return std::nullopt;
    value |= static_cast<std::int64_t>(digit & 31) << shift;
    shift += 5;
    if (!(digit & 32)) return (value & 1) ? -(value >> 1) : (value >> 1);
  }
  return std::nullopt;
}

}  // namespace

Result<SourceMap> SourceMap::parse(std::string_view json) {
  nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return make_error("source map is not a JSON object");
  const auto mappings = doc.find("mappings");
  const auto sources = doc.find("sources");
  if (mappings == doc.end() || !mappings->is_string()) return make_error("source map has no \"mappings\"");
  SourceMap map;
  if (sources != doc.end() && sources->is_array()) {
    // An entry that is not a string still takes a slot, so the indexes in the segments keep
    // pointing at the right source.
    for (const auto& source : *sources) map.sources_.push_back(source.is_string() ? source.get<std::string>() : "");
  }
  const std::string text = mappings->get<std::string>();
  // These totals run on across lines, as each field is a difference from the previous one; only
  // the generated column restarts at a `;`.
  std::int64_t source = 0, line = 0, column = 0, name = 0;
  map.lines_.emplace_back();
  std::size_t pos = 0;
  std::int64_t generated_column = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == ';') {
      map.lines_.emplace_back();
      generated_column = 0;
      ++pos;
      continue;
    }
    if (c == ',') {
      ++pos;
      continue;
    }
    std::int64_t fields[5] = {};
    int count = 0;
    while (pos < text.size() && text[pos] != ',' && text[pos] != ';') {
      auto value = read_vlq(text, pos);
      // The count is checked before the store, so a sixth value cannot write past `fields`.
      if (!value || count == 5) return make_error("source map \"mappings\" are malformed");
      fields[count++] = *value;
    }
    if (count != 1 && count != 4 && count != 5) return make_error("source map \"mappings\" are malformed");
    generated_column += fields[0];
    // A lone column moves the running total but names no source, so no segment is stored.
    if (count == 1) continue;
    source += fields[1];
    line += fields[2];
    column += fields[3];
    if (count == 5) name += fields[4];
    if (generated_column < 0 || source < 0 || line < 0 || column < 0) {
      return make_error("source map \"mappings\" are malformed");
    }
    map.lines_.back().push_back({static_cast<std::uint32_t>(generated_column), static_cast<std::uint32_t>(source),
                                 static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(column)});
  }
  for (auto& segments : map.lines_) {
    // Differences may be negative, so columns can arrive out of order. Being stable, the sort lets
    // the later of two equal columns win the lookup.
    std::stable_sort(segments.begin(), segments.end(),
                     [](const Segment& a, const Segment& b) { return a.generated_column < b.generated_column; });
  }
  return map;
}

std::optional<SourcePosition> SourceMap::original_position(std::uint32_t line, std::uint32_t column) const {
  if (line == 0 || line > lines_.size()) return std::nullopt;
  const auto& segments = lines_[line - 1];
  const std::uint32_t col0 = column == 0 ? 0 : column - 1;
  // Finds the first segment past the column; the one before it applies. With segments at 0 and 8,
  // column 8 (`col0` 7) takes the first and column 9 the second.
  auto it = std::upper_bound(segments.begin(), segments.end(), col0,
                             [](std::uint32_t c, const Segment& s) { return c < s.generated_column; });
  if (it == segments.begin()) {
    if (segments.empty()) return std::nullopt;
    it = segments.begin() + 1;  // before the first mapping: take the line's first one
  }
  const Segment& s = *(it - 1);
  SourcePosition position;
  position.source = s.source < sources_.size() ? sources_[s.source] : std::string();
  position.line = s.line + 1;
  position.column = s.column + 1;
  return position;
}

}  // namespace korvel::script::js_runtime
