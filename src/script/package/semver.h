#pragma once

// Semantic versions (SemVer 2.0.0) and version requirements in the Cargo
// syntax: comma-separated comparators with the operators = > >= < <= ~ ^ and
// the wildcards * x X; a bare version is a caret requirement, so "1.2.3"
// accepts 1.2.3 up to, not including, 2.0.0, and "0.3.1" accepts 0.3.x from
// 0.3.1 on.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace korvel::script::package {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // the pre-release identifiers, without the '-'
  std::string build;  // the build metadata, without the '+'

  // Strict: three numbers without leading zeros, identifiers of
  // [0-9A-Za-z-], no white space, no "v" prefix.
  [[nodiscard]] static Result<Version> parse(std::string_view text);

  // The canonical text: major.minor.patch[-pre][+build].
  std::string to_string() const;

  // Total order: precedence first, build metadata as the last tie-break.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

// SemVer precedence, which ignores build metadata: numbers numerically, then
// a version with a pre-release below the same version without one.
std::strong_ordering compare_precedence(const Version& a, const Version& b);

enum class ReqOp { Exact, Greater, GreaterEq, Less, LessEq, Tilde, Caret, Wildcard };

// One comparator; an absent minor or patch was left out or written as a
// wildcard.
struct Comparator {
  ReqOp op = ReqOp::Caret;
  std::uint64_t major = 0;
  std::optional<std::uint64_t> minor;
  std::optional<std::uint64_t> patch;
  std::string pre;

  bool matches(const Version& v) const;
};

struct VersionReq {
  // Empty for "*", which accepts every version without a pre-release.
  std::vector<Comparator> comparators;

  [[nodiscard]] static Result<VersionReq> parse(std::string_view text);

  // Every comparator holds, and a pre-release version is accepted only when a
  // comparator names the same major.minor.patch with a pre-release of its own.
  bool matches(const Version& v) const;
};

}  // namespace korvel::script::package
