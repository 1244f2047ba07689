#pragma once

// A package's manifest, "korvel.package.json": version, entry module,
// dependencies, parameter declarations, permissions. The same record is read
// from the local package file, from registry answers and from the package
// cache's records.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json_fwd.h"
#include "base/json/json_reader.h"
#include "script/package/parameter.h"
#include "script/package/permissions.h"
#include "script/package/package_names.h"

namespace korvel::script::package {

inline constexpr std::string_view kManifestFileName = "korvel.package.json";

struct PackageManifest {
  std::string version;  // not validated here
  std::string description;
  std::optional<std::string> entry;  // subpath of the entry module; "" is a present, empty entry
  std::optional<std::string> min_korvel_version;
  std::vector<std::string> dependencies;  // "korvel://<owner>/<package>[@<range>]"
  std::vector<std::string> requires_;     // the key "requires": packages installed alongside
  std::vector<std::string> hosts;
  std::vector<PackageParameter> params;  // also read under "options"
  PackagePermissions permissions;
  bool importable = true;

  // The whole text is one manifest and white space. Errors end in
  // " at line L column C".
  [[nodiscard]] static Result<PackageManifest> parse(std::string_view text);
  // The same rules for a value already parsed (a registry answer's
  // "manifest"); errors carry no position.
  [[nodiscard]] static Result<PackageManifest> from_json(const Json& value);

  // The dependency texts that parse, in order; others are skipped silently.
  static std::vector<PackageDependency> korvel_requires(const std::vector<std::string>& texts);

  friend bool operator==(const PackageManifest&, const PackageManifest&) = default;
};

// Why an entry cannot name a module of its package: it is absolute, or a
// ".." climbs above the package's folder. None for an entry inside.
[[nodiscard]] std::optional<std::string> entry_outside_problem(std::string_view entry);

// Reads a manifest in place, inside a larger record being read.
[[nodiscard]] Result<PackageManifest> read_manifest(json::JsonReader& reader);
// Keys in field order, each only when it carries something ("version" always).
Json manifest_to_json(const PackageManifest& manifest);

}  // namespace korvel::script::package
