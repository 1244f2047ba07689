/*
 * Decodes the "mappings" text of a JSON source map into one list of segments per generated line,
 * then answers position lookups by binary search. `parse` sorts each line by column, which
 * `original` depends on. Lines are counted from zero, as they index `lines_` directly.
 */
#include "script/runtime/source_map.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace korvel::script {
namespace {

int base64_digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

Result<SourceMap> SourceMap::parse(std::string_view json) {
  // Exceptions are switched off, so malformed JSON comes back as a discarded value.
  const auto doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return make_error("source map is not a JSON object");
  const auto mappings = doc.find("mappings");
  if (mappings == doc.end() || !mappings->is_string()) return make_error("source map has no \"mappings\" text");
  const auto& text = mappings->get_ref<const std::string&>();

  SourceMap map;
  map.lines_.emplace_back();
  // Running values across segments, as the format defines them: the column
  // restarts on every line, the other fields run through the whole map.
  std::int64_t fields[5] = {0, 0, 0, 0, 0};
  std::int64_t values[5];
  int count = 0;
  std::int64_t value = 0;
  int shift = 0;
  auto end_segment = [&]() -> Status {
    // Empty segments are normal: ";;" just skips generated lines.
    if (count == 0) return {};
    if (count != 1 && count != 4 && count != 5) {
      return make_error(fmt::format("source map mappings: a segment of {} fields", count));
    }
    // One-field segments store no position, yet must still advance the running column for the
    // segments after them.
    for (int i = 0; i < count; ++i) fields[i] += values[i];
    if (count >= 4) {
      if (fields[0] < 0 || fields[2] < 0 || fields[3] < 0) return make_error("source map mappings: negative position");
      map.lines_.back().push_back({static_cast<std::uint32_t>(fields[0]), static_cast<std::uint32_t>(fields[2]),
                                   static_cast<std::uint32_t>(fields[3])});
    }
    count = 0;
    return {};
  };
  for (char c : text) {
    if (c == ',' || c == ';') {
      if (shift != 0) return make_error("source map mappings: a value ends mid-digit");
      if (auto st = end_segment(); !st) return std::unexpected(st.error());
      if (c == ';') {
        map.lines_.emplace_back();
        fields[0] = 0;
      }
      continue;
    }
    const int digit = base64_digit(c);
    if (digit < 0) return make_error(fmt::format("source map mappings: bad base64 digit '{}'", c));
    // Bounds the shift below the 64-bit width of `value`.
    if (shift > 60) return make_error("source map mappings: a value is too long");
    // Each digit carries five bits, lowest group first, and bit 32 announces another. "gB" is 32
    // then 1: 0 | 1 << 5 = 32.
    value |= static_cast<std::int64_t>(digit & 31) << shift;
    if (digit & 32) {
      shift += 5;
      continue;
    }
    if (count == 5) return make_error("source map mappings: a segment of more than 5 fields");
    // The lowest bit is the sign: 32 becomes 16, 3 ("D") becomes -1.
    values[count++] = (value & 1) ? -(value >> 1) : (value >> 1);
    value = 0;
    shift = 0;
  }
  if (shift != 0) return make_error("source map mappings: a value ends mid-digit");
  if (auto st = end_segment(); !st) return std::unexpected(st.error());
  // Column deltas may be negative, so segments can arrive out of order. The stable sort keeps
  // equal columns in text order, and the lookup then picks the last of them.
  for (auto& line : map.lines_) {
    std::stable_sort(line.begin(), line.end(), [](const Segment& a, const Segment& b) { return a.column < b.column; });
  }
  return map;
}

std::optional<SourcePosition> SourceMap::original(SourcePosition generated) const {
  if (generated.line >= lines_.size()) return std::nullopt;
  const auto& line = lines_[generated.line];
  auto it = std::upper_bound(line.begin(), line.end(), generated.column,
                             [](std::uint32_t column, const Segment& s) { return column < s.column; });
  if (it == line.begin()) {
    // Before the first mapping of the line: its first mapping is the best guess.
    if (line.empty()) return std::nullopt;
    return SourcePosition{line.front().source_line, line.front().source_column};
  }
  // The last segment at or before the column applies: with segments at 0 and 10, column 9 uses the
  // first and 12 the second.
  --it;
  return SourcePosition{it->source_line, it->source_column};
}

}  // namespace korvel::script
