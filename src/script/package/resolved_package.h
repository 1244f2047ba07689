#pragma once

// A fetched package version as the package provider hands it to the module
// loader: its coordinates, integrity, manifest and module texts.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "script/package/manifest.h"
#include "script/package/package_names.h"

namespace korvel::script::package {

struct PackageModule {
  std::string subpath;  // relative to the package root, e.g. "lib/util.ts"
  std::string text;
};

// The subpaths a request may mean, first match wins: the subpath without
// trailing '/', and unless it ends in .ts/.js/.tsx/.jsx/.json, then with each
// of those, then "/index" and "/mod" with each (16 in all).
std::vector<std::string> subpath_candidates(std::string_view subpath);

struct ResolvedPackage {
  std::string owner;
  std::string package;
  std::string version;
  std::string integrity;
  PackageManifest manifest;
  std::vector<PackageModule> modules;

  PackageKey key() const { return {owner, package}; }

  // The module a subpath names (none: the manifest's entry, else index.* then
  // mod.*), trying `subpath_candidates` in order. Error: "package {} has no
  // module for {}" with the subpath as passed, or "<entry>".
  [[nodiscard]] Result<const PackageModule*> resolve_module(const std::optional<std::string>& subpath) const;
  // The module whose subpath is exactly `subpath`, or nullptr.
  const PackageModule* module_at(std::string_view subpath) const;
};

}  // namespace korvel::script::package
