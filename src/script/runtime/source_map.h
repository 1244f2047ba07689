#pragma once

// A version 3 source map, read far enough to map a generated position back
// to its original one.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace korvel::script {

struct SourcePosition {
  std::uint32_t line = 0;    // 0-based
  std::uint32_t column = 0;  // 0-based

  friend bool operator==(const SourcePosition&, const SourcePosition&) = default;
};

class SourceMap {
 public:
  // Errors name what is wrong ("source map mappings: bad base64 digit '!'").
  [[nodiscard]] static Result<SourceMap> parse(std::string_view json);

  // The original position of a generated one: the mapping at or before it
  // on its line. Nothing when the line has no mapping with a source there.
  std::optional<SourcePosition> original(SourcePosition generated) const;

 private:
  struct Segment {
    std::uint32_t column;
    std::uint32_t source_line;
    std::uint32_t source_column;
  };
  std::vector<std::vector<Segment>> lines_;  // per generated line, sorted by column
};

}  // namespace korvel::script
