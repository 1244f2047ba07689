#pragma once

// Reading a JSON source map (version 3) to turn a position in the emitted
// JavaScript back into the position in the module's own source, so errors
// name the line and column the user wrote.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace korvel::script::js_runtime {

struct SourcePosition {
  std::string source;  // the map's name for the original file
  std::uint32_t line = 0;    // 1-based
  std::uint32_t column = 0;  // 1-based
};

class SourceMap {
 public:
  [[nodiscard]] static Result<SourceMap> parse(std::string_view json);

  // The original position of a generated one (both 1-based): the mapping
  // that starts at or before the column on that line. Nothing when the line
  // has no mapping there.
  std::optional<SourcePosition> original_position(std::uint32_t line, std::uint32_t column) const;

 private:
  struct Segment {
    std::uint32_t generated_column;  // 0-based
    std::uint32_t source;
    std::uint32_t line;    // 0-based
    std::uint32_t column;  // 0-based
  };
  std::vector<std::string> sources_;
  std::vector<std::vector<Segment>> lines_;  // by generated line, segments by column
};

}  // namespace korvel::script::js_runtime
