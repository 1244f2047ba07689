#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel::runtime {

// One capture group of a trigger or alias match: the text the group matched
// (empty when the group took no part) and the group's name when the pattern
// names it.
struct MatchCapture {
  std::string text;
  std::optional<std::string> name;

  friend bool operator==(const MatchCapture&, const MatchCapture&) = default;
};

// The captures of one firing, group 0 (the whole match) first; built once and
// shared read-only by every action queued for that firing.
using SharedCaptures = std::shared_ptr<const std::vector<MatchCapture>>;

}  // namespace korvel::runtime
