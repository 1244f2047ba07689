#pragma once

// What a package may do beyond its own sandboxed isolate: hosts, paths and
// environment variables it may reach, where its code may import remote code
// from, and its capability flags. The same JSON form serves the manifest's
// "permissions", cached manifests and the lock file's consented set.
//
// Consent arithmetic (union, coverage, difference) belongs with the
// installed-packages views and the version capping that use it.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json_reader.h"
#include "base/json/json_strict.h"
#include "script/package/capabilities.h"

namespace korvel::script::package {

// Ordered lowest first: no remote code, the package registries only, any address.
enum class ImportPolicy { None, Registries, Any };

std::string_view import_policy_word(ImportPolicy policy);

struct PackagePermissions {
  std::vector<std::string> net;    // "host" or "host:port"
  std::vector<std::string> read;   // paths; "$DATA" or "$DATA/..." names the package's data folder
  std::vector<std::string> write;  // same
  std::vector<std::string> env;    // exact variable names
  ImportPolicy import_policy = ImportPolicy::None;
  KorvelCapabilities korvel;

  bool is_empty() const;

  friend bool operator==(const PackagePermissions&, const PackagePermissions&) = default;
};

// Reads the permissions object (or the array of its six fields).
[[nodiscard]] Result<PackagePermissions> read_permissions(json::JsonReader& reader);
// Empty lists, import "none" and an all-false capability set are left out.
Json permissions_to_json(const PackagePermissions& permissions);

// True when a read or write entry names a path under "$DATA" that climbs out
// of it through a ".." segment: such an entry is never granted.
bool path_entry_dropped(std::string_view entry);

}  // namespace korvel::script::package
