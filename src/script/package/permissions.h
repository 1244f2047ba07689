#pragma once

// What a package may do beyond its own sandboxed isolate: hosts, paths and
// environment variables it may reach, where its code may import remote code
// from, and its capability flags. The same JSON form serves the manifest's
// "permissions", cached manifests and the lock file's consented set.
//
// Consent rests on the set operations below: union (`merge`), coverage
// (`is_within`) and difference (`added_since`), which agree: a is within b
// exactly when a's additions over b are empty.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json/json_fwd.h"
#include "base/json/json_reader.h"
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
  // Appends other's entries that self lacks (byte-equal), raises the import
  // policy, ORs the flags. Never trims.
  void merge(const PackagePermissions& other);
  // Whether every entry, the import policy and every flag self asks for is
  // covered by `granted`.
  bool is_within(const PackagePermissions& granted) const;
  // What self asks for beyond `previous`, entries spelled as self writes them.
  PackagePermissions added_since(const PackagePermissions& previous) const;

  friend bool operator==(const PackagePermissions&, const PackagePermissions&) = default;
};

// Reads the permissions object (or the array of its six fields).
[[nodiscard]] Result<PackagePermissions> read_permissions(json::JsonReader& reader);
// Empty lists, import "none" and an all-false capability set are left out.
Json permissions_to_json(const PackagePermissions& permissions);

enum class EntryKind { Host, Path, Env };

// Whether one of `grants` covers `entry`: hosts by host and port, paths by
// normalised keys and the folders beneath, environment names exactly.
bool covered_by(EntryKind kind, const std::vector<std::string>& grants, std::string_view entry);
// Trimmed host entry split at its last ':' when a port of 0..65535 follows
// (one leading '+' allowed); the host in ASCII lower case.
std::pair<std::string, std::optional<std::uint16_t>> split_host_port(std::string_view entry);
// The comparison key of a path entry: trimmed, '\\' as '/', "." and ".."
// resolved; "/" leads an absolute key.
std::string normalize_path_key(std::string_view entry);

// True when a read or write entry names a path under "$DATA" that climbs out
// of it through a ".." segment: such an entry is never granted.
bool path_entry_dropped(std::string_view entry);

}  // namespace korvel::script::package
