#pragma once

// Unifies the versions of a session's package graph within semantic-version
// compatibility classes (1.x.y; 0.m.x; 0.0.p), so that one version of each
// compatible line is loaded, and reports packages that still load in more
// than one version. Pure computation: no files, no logging.

#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "script/package/semver.h"
#include "script/package/package_names.h"

namespace korvel::package_plan {

using script::package::PackageKey;
using script::package::Version;

struct DepRequirement {
  std::string owner;
  std::string name;
  std::string version;
  bool pinned = false;  // an exact pin takes no part in unification
};

// `from` depends on `to`; `pinned` is the required side's flag.
struct DepEdge {
  std::string from_owner;
  std::string from_name;
  std::string from_version;
  std::string to_owner;
  std::string to_name;
  std::string to_version;
  bool pinned = false;
};

// (owner, name, A, B, C) with (M,0,0) for M > 0, (0,m,0) for 0.m, (0,0,p) for 0.0.p.
using ClassKey = std::tuple<std::string, std::string, std::uint64_t, std::uint64_t, std::uint64_t>;

class Solve {
 public:
  // The version the request loads: the highest of its class, or the
  // requested text unchanged when pinned, unparsable or of no known class.
  std::string resolve(const PackageKey& key, std::string_view version, bool pinned) const;

  // Packages reached from the roots in two or more versions, each with its
  // versions in byte order, sorted by owner then name.
  std::vector<std::pair<PackageKey, std::vector<std::string>>> loaded_duplicates(
      const std::vector<DepRequirement>& roots, const std::vector<DepEdge>& edges) const;

  const std::map<ClassKey, Version>& classes() const { return classes_; }

 private:
  friend Solve solve(const std::vector<DepRequirement>& requirements);
  std::map<ClassKey, Version> classes_;
};

Solve solve(const std::vector<DepRequirement>& requirements);

// One comparator, "=", with major, minor and patch given: "=1.2.3" but not
// "1.2.3", "=1.2" or "=1.2.3, <2.0.0".
bool is_exact_pin(std::string_view range);

// What each requirement loads; the last requirement of a package wins.
std::map<PackageKey, std::string> selected_versions(const std::vector<DepRequirement>& requirements,
                                                    const Solve& solved);

}  // namespace korvel::package_plan
