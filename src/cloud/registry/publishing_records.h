#pragma once

// What a publication exchanges with the registry. Sent: the publication
// body, the same bytes to begin and to finalize, naming every module body by
// its content hash. Received: the begin answer, listing the bodies the
// registry lacks and where to PUT each, and the finalize answer, the version
// as the registry recorded it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "base/error.h"
#include "base/json/json_strict.h"
#include "cloud/wire/wire_record.h"

namespace korvel::cloud::registry {

struct PublishModule {
  std::string subpath;       // relative to the package folder
  std::string content_hash;  // sha256_hex of the bytes: 64 lower-case digits, no prefix
  std::int64_t byte_size = 0;
  std::string media_type;
  bool is_entry = false;  // the file the manifest names as its entry
};

struct PublishDependency {
  std::string owner_nickname;
  std::string name;
  std::string range;  // the manifest's requirement
  std::string resolved_version;
};

struct PublicationBody {
  std::string version;
  Json manifest = Json::object();
  std::vector<PublishModule> modules;
  std::vector<PublishDependency> dependencies;
  std::optional<std::string> readme;  // written as null when none
};

// Keys in the order "version", "manifest", "modules", "dependencies",
// "readme"; each module's and dependency's in its declared order.
[[nodiscard]] Json to_json(const PublicationBody& body);

struct PresignedUpload {
  std::string content_hash;                    // as the publication body gave it, matched byte for byte
  std::string url;                             // absolute; the body goes there with PUT
  std::map<std::string, std::string> headers;  // added to the upload in this (byte) order
};

struct BeginVersionResponse {
  std::vector<PresignedUpload> uploads;  // null refused: only absence means none
};

struct ModuleMetaView {
  std::string subpath;
  std::string content_hash;
  std::string media_type;
  std::int64_t byte_size = 0;
  bool is_entry = false;
};

struct PublishedVersionView {
  boost::uuids::uuid id{};
  boost::uuids::uuid package_id{};
  std::string version;
  Json manifest;  // as stored, unparsed; null when absent
  std::vector<ModuleMetaView> modules;
  wire::UtcTime published_at{};
};

Status read_value(const Json& v, PresignedUpload& out);
Status read_value(const Json& v, BeginVersionResponse& out);
Status read_value(const Json& v, ModuleMetaView& out);
Status read_value(const Json& v, PublishedVersionView& out);

}  // namespace korvel::cloud::registry
