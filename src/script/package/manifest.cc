/*
 * Turns a manifest record into a PackageManifest and back, and checks where an entry path leads.
 * Text and already parsed JSON both end in read_manifest: parse hands it a reader over the text,
 * while from_json dumps its value and reads the dump, so one set of field rules serves both. The
 * enum, the name table and the switch in read_manifest are tied together by index, so a new field
 * has to be added to all three, and to manifest_to_json if it is to be written.
 */
#include "script/package/manifest.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/json/json_strict.h"
#include "script/package/record_reader.h"

namespace korvel::script::package {
namespace {

// Each enumerator is the position of its key in kFields and the index the switch in read_manifest
// goes by. Reordering one without the other would store a key's value in the wrong member.
enum Field {
  kVersion,
  kDescription,
  kEntry,
  kMinVersion,
  kDependencies,
  kRequires,
  kHosts,
  kParams,
  kPermissions,
  kImportable
};

constexpr std::array<std::string_view, 10> kFields = {"version",      "description", "entry", "min_korvel_version",
                                                      "dependencies", "requires",    "hosts", "params",
                                                      "permissions",  "importable"};
// An old-style file with "options" fills the same member as "params"; manifest_to_json writes only
// "params".
constexpr std::array<std::pair<std::string_view, std::size_t>, 1> kAliases = {{{"options", kParams}}};

}  // namespace

Result<PackageManifest> read_manifest(json::JsonReader& reader) {
  PackageManifest m;
  std::vector<bool> seen;
  const record::Shape shape{"PackageManifest", kFields, kAliases, 1};
  auto st = record::read(reader, shape, seen, [&](std::size_t i) -> Status {
    switch (i) {
      case kVersion:
        return record::assign(reader.read_string(), m.version);
      case kDescription:
        return record::assign(reader.read_string(), m.description);
      case kEntry:
        return record::assign(record::read_optional_text(reader), m.entry);
      case kMinVersion:
        return record::assign(record::read_optional_text(reader), m.min_korvel_version);
      case kDependencies:
        return record::assign(record::read_text_list(reader), m.dependencies);
      case kRequires:
        return record::assign(record::read_text_list(reader), m.requires_);
      case kHosts:
        return record::assign(record::read_text_list(reader), m.hosts);
      case kParams:
        return record::assign(read_parameters(reader), m.params);
      case kPermissions:
        return record::assign(read_permissions(reader), m.permissions);
      // Stands for kImportable, the one enumerator without a label. A new enumerator without its
      // own case would land here and be read as a boolean into importable.
      default:
        return record::assign(reader.read_bool(), m.importable);
    }
  });
  if (!st) return std::unexpected(st.error());
  // Looked at only once the record has read without error. The other fields may be absent as far
  // as this function goes and then keep their member defaults, such as importable being true.
  if (!seen[kVersion]) return std::unexpected(record::missing_field(reader, "version"));
  return m;
}

Result<PackageManifest> PackageManifest::parse(std::string_view text) {
  json::JsonReader reader(text, record::kMaxDepth);
  auto manifest = read_manifest(reader);
  if (!manifest) return manifest;
  // read_manifest stops at the end of the record because it also serves nested ones, so text after
  // the manifest has to be refused here.
  if (auto st = reader.finish(); !st) return std::unexpected(st.error());
  return manifest;
}

Result<PackageManifest> PackageManifest::from_json(const Json& value) {
  // A value has no trailing text, so an eleventh element of the array form
  // is refused by the array's length once the ten fields have read.
  const bool too_long = value.is_array() && value.size() > kFields.size();
  std::string text;
  try {
    // With eleven elements, only the first ten are dumped and read; dump throws type_error on a
    // string that is not UTF-8.
    text = too_long ? Json(Json::array_t(value.begin(), value.begin() + kFields.size())).dump() : value.dump();
  } catch (const Json::type_error&) {
    return make_error("invalid manifest: a string is not valid UTF-8");
  }
  json::JsonReader reader(text, record::kMaxDepth, json::JsonReader::Positions::Omitted);
  auto manifest = read_manifest(reader);
  // An error in one of the first ten fields wins over the length error, which is reported only
  // when they all read.
  if (manifest && too_long) {
    return make_error(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
  }
  return manifest;
}

std::vector<PackageDependency> PackageManifest::korvel_requires(const std::vector<std::string>& texts) {
  std::vector<PackageDependency> out;
  for (const auto& text : texts) {
    auto dep = PackageDependency::parse(text);
    if (dep && *dep) out.push_back(std::move(**dep));
  }
  return out;
}

// Follows the path part by part, counting folders below the package root. "a/../b" goes 1, 0, 1
// and stays inside; "a/../../b" goes 1, 0, -1 and climbs out. The walk stops at the first climb,
// so a path that leaves and comes back is refused too. Both slash kinds separate parts, and a
// colon as second character ("C:") counts as absolute.
std::optional<std::string> entry_outside_problem(std::string_view entry) {
  const bool absolute = entry.starts_with('/') || entry.starts_with('\\') ||
                        (entry.size() > 1 && entry[1] == ':');
  int depth = 0;
  bool climbs = false;
  std::size_t at = 0;
  while (!absolute && !climbs && at <= entry.size()) {
    const std::size_t end = std::min(entry.find_first_of("/\\", at), entry.size());
    const std::string_view part = entry.substr(at, end - at);
    if (part == "..") {
      climbs = --depth < 0;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    at = end + 1;
  }
  if (!absolute && !climbs) return std::nullopt;
  return fmt::format("the entry file {} lies outside the package", entry);
}

Json manifest_to_json(const PackageManifest& m) {
  Json out = Json::object();
  out["version"] = m.version;
  if (!m.description.empty()) out["description"] = m.description;
  // Tests presence, not content, so an entry of "" is written and survives a round trip.
  if (m.entry) out["entry"] = *m.entry;
  if (m.min_korvel_version) out["min_korvel_version"] = *m.min_korvel_version;
  if (!m.dependencies.empty()) out["dependencies"] = m.dependencies;
  if (!m.requires_.empty()) out["requires"] = m.requires_;
  if (!m.hosts.empty()) out["hosts"] = m.hosts;
  if (!m.params.empty()) {
    Json params = Json::array();
    for (const auto& p : m.params) params.push_back(parameter_to_json(p));
    out["params"] = std::move(params);
  }
  if (!m.permissions.is_empty()) out["permissions"] = permissions_to_json(m.permissions);
  // Written only when false, since a missing key reads back as true.
  if (!m.importable) out["importable"] = false;
  return out;
}

}  // namespace korvel::script::package
