#pragma once

// The newest published version a range allows, for locking a dependency
// (and, with no range, for the newest stable version). The semantic-version
// rules (SemVer 2.0.0 with build metadata as the last tie-break, ranges of
// comma-separated comparators, pre-releases only where a comparator names
// them) belong to the version component, which lives above this layer:
// callers name its version and range types.

#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cloud/registry/version_list_item.h"

namespace korvel::cloud::registry {

template <class Version, class Range>
concept VersionRules = requires(std::string_view text, const Version& v, const Range& r) {
  { Version::parse(text) } -> std::convertible_to<Result<Version>>;
  { Range::parse(text) } -> std::convertible_to<Result<Range>>;
  { r.matches(v) } -> std::convertible_to<bool>;
  { v > v } -> std::convertible_to<bool>;
};

// The version text, exactly as listed, of the newest entry that is neither
// yanked nor deleted, parses as a version and is allowed by `range` (no
// range: every version without a pre-release). Of equal versions the first
// listed wins; entries whose text is no version are skipped. A range that
// does not parse is its error, whatever the list holds.
template <class Version, class Range>
  requires VersionRules<Version, Range>
Result<std::optional<std::string>> highest_satisfying_version(std::span<const VersionListItem> items,
                                                              std::optional<std::string_view> range) {
  auto allowed = Range::parse(range.value_or("*"));
  if (!allowed) return std::unexpected(allowed.error());
  const VersionListItem* best_item = nullptr;
  std::optional<Version> best;
  for (const VersionListItem& item : items) {
    if (item.yanked || item.deleted) continue;
    auto version = Version::parse(item.version);
    if (!version || !allowed->matches(*version)) continue;
    if (!best || *version > *best) {
      best = std::move(*version);
      best_item = &item;
    }
  }
  if (best_item == nullptr) return std::optional<std::string>();
  return std::optional<std::string>(best_item->version);
}

}  // namespace korvel::cloud::registry
