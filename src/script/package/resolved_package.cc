/*
 * Turns a requested subpath, the manifest's entry or a set of default names into an ordered
 * candidate list, then returns the first candidate that a module matches exactly.
 */
#include "script/package/resolved_package.h"

#include <array>

#include <fmt/format.h>

namespace korvel::script::package {

// The pointer refers into `modules`, so it dangles once that vector is changed or destroyed.
const PackageModule* ResolvedPackage::module_at(std::string_view subpath) const {
  for (const auto& module : modules) {
    if (module.subpath == subpath) return &module;
  }
  return nullptr;
}

namespace {
constexpr std::array<std::string_view, 5> kExtensions = {".ts", ".js", ".tsx", ".jsx", ".json"};
}  // namespace

std::vector<std::string> subpath_candidates(std::string_view subpath) {
  while (subpath.ends_with('/')) subpath.remove_suffix(1);
  std::vector<std::string> out{std::string(subpath)};
  for (auto ext : kExtensions) {
    // A known extension makes the name final: "a.ts" never tries "a.ts.js" or "a.ts/index.ts".
    if (subpath.ends_with(ext)) return out;
  }
  for (std::string_view stem : {"", "/index", "/mod"}) {
    // "lib/util" gives "lib/util.ts" through "lib/util.json", then "lib/util/index.ts" and so on,
    // ending with "lib/util/mod.json".
    for (auto ext : kExtensions) out.push_back(fmt::format("{}{}{}", subpath, stem, ext));
  }
  return out;
}

Result<const PackageModule*> ResolvedPackage::resolve_module(const std::optional<std::string>& subpath) const {
  std::vector<std::string> candidates;
  if (subpath) {
    candidates = subpath_candidates(*subpath);
  } else if (manifest.entry) {
    if (auto outside = entry_outside_problem(*manifest.entry)) {
      return make_error(fmt::format("package {}: {}", package, *outside));
    }
    candidates = subpath_candidates(*manifest.entry);
  } else {
    for (std::string_view stem : {"index", "mod"}) {
      for (auto ext : kExtensions) candidates.push_back(fmt::format("{}{}", stem, ext));
    }
  }
  // Candidate order decides, not the order of `modules`: with both "index.js" and "mod.ts"
  // present, "index.js" wins.
  for (const auto& candidate : candidates) {
    if (const PackageModule* module = module_at(candidate)) return module;
  }
  return make_error(fmt::format("package {} has no module for {}", package, subpath ? *subpath : "<entry>"));
}

}  // namespace korvel::script::package
