#pragma once

// The on-disk package cache under <home>/cache/packages, shared by every
// server and session: module bodies by content hash under blobs/, and one
// compact JSON record per resolved package version under meta/.
//
// Names from a registry never reach a path unchecked: a content hash must be
// "sha256-" and 64 lower-case hex digits; owner, name and version may hold
// only ASCII letters, digits, '.', '_', '-' (and '+' in a version), never
// "..". Files are written to a temporary sibling and renamed into place, and
// a blob whose SHA-256 does not match its name reads as missing, so a reader
// racing a writer or a damaged file never hands out a wrong body.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json/json_fwd.h"
#include "script/package/manifest.h"
#include "script/package/package_names.h"

namespace korvel::package_plan {

using script::package::PackageKey;
using script::package::PackageManifest;

struct CachedModule {
  std::string subpath;
  std::string content_hash;

  friend bool operator==(const CachedModule&, const CachedModule&) = default;
};

// A dependency of a package version as the registry recorded it.
struct ResolvedDependency {
  std::string owner_nickname;
  std::string name;
  std::string range;  // empty when the record has none
  std::string resolved_version;

  friend bool operator==(const ResolvedDependency&, const ResolvedDependency&) = default;
};

struct CachedResolution {
  std::string version;
  std::string integrity;
  PackageManifest manifest;
  std::vector<CachedModule> modules;  // in recorded order
  std::vector<ResolvedDependency> dependencies;

  friend bool operator==(const CachedResolution&, const CachedResolution&) = default;
};

// Reads a record: keys in any order, unknown ones ignored, a repeated one or
// a missing required one ("version", "integrity", "manifest", "modules") an error.
[[nodiscard]] Result<CachedResolution> parse_cached_resolution(std::string_view text);
// Compact JSON, keys in field order.
std::string serialize_cached_resolution(const CachedResolution& record);
Json cached_module_to_json(const CachedModule& module);

// "sha256-" followed by 64 lower-case hex digits.
[[nodiscard]] Status check_content_hash(std::string_view hash);

// The two folders between blobs/ and the file: the hash's bytes 0-1 and 2-3,
// "00" where the hash is too short or a piece would split a character. With
// the registry's "sha256-" hashes these are always "sh" and "a2".
std::pair<std::string, std::string> blob_fanout(std::string_view hash);

class PackageCache {
 public:
  // Rooted at <home>/cache/packages; opening creates nothing.
  explicit PackageCache(const std::filesystem::path& home) : root_(home / "cache" / "packages") {}

  const std::filesystem::path& root() const { return root_; }

  // blobs/<piece>/<piece>/<hash>; refuses a malformed hash.
  [[nodiscard]] Result<std::filesystem::path> blob_path(std::string_view hash) const;
  // meta/<owner>/<name>/<version>.json; refuses names that could leave the folder.
  [[nodiscard]] Result<std::filesystem::path> meta_path(const PackageKey& key, std::string_view version) const;

  // The body, or nothing when it is missing, unreadable, not UTF-8 or not
  // the body its hash names.
  std::optional<std::string> read_blob(std::string_view hash) const;
  // Whether a blob file of that hash is present (its content unchecked).
  bool has_blob(std::string_view hash) const;
  // Whether `body` is the body `hash` names.
  static bool body_matches(std::string_view hash, std::string_view body);
  // The record, or nothing when it is missing, unreadable, malformed or
  // refused (a refusal is logged with the record it names).
  std::optional<CachedResolution> read_meta(const PackageKey& key, std::string_view version) const;

  // Writers for the package provider; errors carry "create blob cache dir
  // {}", "write blob {}", "create meta cache dir {}" or "write meta {}". A
  // body whose digest does not match `hash` is refused.
  [[nodiscard]] Status write_blob(std::string_view hash, std::string_view body) const;
  [[nodiscard]] Status write_meta(const PackageKey& key, const CachedResolution& record) const;

 private:
  std::filesystem::path root_;
};

}  // namespace korvel::package_plan
