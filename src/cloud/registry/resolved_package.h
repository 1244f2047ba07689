#pragma once

// The registry's description of one resolved package version: its identity,
// manifest, module files (with their content hashes and download URLs) and
// the dependencies locked when it was published. Read from the "data" of a
// resolve answer; meaning is not checked here (the content hash is checked
// against the downloaded body, versions where they are compared).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "base/error.h"
#include "base/json/json_strict.h"

namespace korvel::cloud::registry {

struct ResolvedModuleWire {
  std::string subpath;       // the file's path inside the package
  std::string content_hash;  // hex SHA-256 of the body, usually after "sha256-"
  std::string media_type = "text/plain";
  std::int64_t byte_size = 0;
  bool is_entry = false;
  std::string content_url;  // absolute; fetched without the user's token
};

struct ResolvedDependency {
  std::string owner_nickname;
  std::string name;
  std::string range;  // the requirement as the manifest declared it
  std::string resolved_version;
};

struct ResolvedPackageWire {
  boost::uuids::uuid package_id{};
  std::string owner_nickname;
  std::string name;
  std::string version;
  Json manifest;  // as published; null when absent
  bool is_public = false;
  std::vector<std::string> aligned_hosts;
  std::optional<std::string> readme;
  std::vector<ResolvedModuleWire> modules;
  std::vector<ResolvedDependency> dependencies;
};

Status read_value(const Json& v, ResolvedModuleWire& out);
Status read_value(const Json& v, ResolvedDependency& out);
Status read_value(const Json& v, ResolvedPackageWire& out);

}  // namespace korvel::cloud::registry
