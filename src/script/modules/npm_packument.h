#pragma once

// An npm registry's package document (a "packument") as far as installing
// needs it: the dist tags and, per version, its dependencies of each kind,
// the systems it runs on and where its archive lies with its checksums;
// and the choice of a version for a range.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "script/package/npm_range.h"

namespace korvel::script::modules {

struct NpmDist {
  std::string tarball;
  std::optional<std::string> integrity;  // "sha512-<base64>" and kin
  std::optional<std::string> shasum;     // the SHA-1 in hex, of old records
};

struct NpmVersionRecord {
  std::string version;
  std::map<std::string, std::string> dependencies;
  std::map<std::string, std::string> optional_dependencies;
  std::map<std::string, std::string> peer_dependencies;
  std::vector<std::string> optional_peers;  // peerDependenciesMeta entries marked optional
  std::vector<std::string> os;   // "linux", "!win32"; empty: any
  std::vector<std::string> cpu;  // "x64", "!arm"; empty: any
  std::optional<NpmDist> dist;
};

struct NpmPackument {
  std::string name;
  std::map<std::string, std::string> dist_tags;
  std::map<std::string, NpmVersionRecord> versions;  // by version text
};

// Errors: "invalid package document for {}: {}".
[[nodiscard]] Result<NpmPackument> parse_packument(std::string_view name, std::string_view json);

// The "latest" tag when the range admits it, else the highest version the
// range admits; a dist tag names its version. Nothing when none fits.
std::optional<std::string> choose_version(const NpmPackument& packument, std::string_view range);

// Whether a version's os and cpu lists admit this system ("linux", "x64").
bool runs_on(const NpmVersionRecord& record, std::string_view os, std::string_view cpu);

}  // namespace korvel::script::modules
