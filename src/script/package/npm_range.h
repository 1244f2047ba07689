#pragma once

// Version ranges in npm's dialect, as JSR and npm specifiers write them:
// sets joined by "||", each a hyphen range ("1.2 - 2") or comparators
// separated by spaces (">=1.2.3 <2", "^1", "~1.2", "1.x", "*"), with
// partial versions and an optional "v" before a version. Pre-release
// versions match only a set that names the same major.minor.patch with a
// pre-release of its own. A text that is no range but a name is a dist tag.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "script/package/semver.h"

namespace korvel::script::package {

class NpmRange {
 public:
  [[nodiscard]] static Result<NpmRange> parse(std::string_view text);

  bool matches(const Version& version) const;
  // The one version the range admits when it names it exactly ("1.2.3",
  // "=1.2.3"); nothing for any other range.
  const std::optional<Version>& exact() const { return exact_; }

 private:
  enum class Op { Less, LessEq, Greater, GreaterEq, Equal };
  struct Bound {
    Op op = Op::GreaterEq;
    Version version;
  };
  using Set = std::vector<Bound>;  // an empty set admits every release

  static bool set_matches(const Set& set, const Version& version);

  std::vector<Set> sets_;
  std::optional<Version> exact_;
};

struct DistTag {
  std::string name;
};

// A range, or the dist tag a text names ("latest", "next"); the error when
// the text is neither.
[[nodiscard]] Result<std::variant<NpmRange, DistTag>> parse_range_or_tag(std::string_view text);

}  // namespace korvel::script::package
