/*
 * Reads a resolved package and its nested modules and dependencies through one field table per
 * record. The outer table's vector rows call the two smaller readers for each element, and the
 * first error stops the whole read.
 */
#include "cloud/registry/resolved_package.h"

#include "cloud/wire/wire_record.h"

namespace korvel::cloud::registry {

Status read_value(const Json& v, ResolvedModuleWire& out) {
  using R = ResolvedModuleWire;
  // An absent media_type stays "text/plain" and an absent byte_size stays 0, so 0 may also mean
  // that no size was given. Null is refused for both.
  static const std::array fields{
      KORVEL_WIRE_FIELD(R, subpath, true),    KORVEL_WIRE_FIELD(R, content_hash, true),
      KORVEL_WIRE_FIELD(R, media_type, false), KORVEL_WIRE_FIELD(R, byte_size, false),
      KORVEL_WIRE_FIELD(R, is_entry, false),  KORVEL_WIRE_FIELD(R, content_url, true),
  };
  return wire::read_record(v, out, "ResolvedModuleWire", fields);
}

Status read_value(const Json& v, ResolvedDependency& out) {
  using R = ResolvedDependency;
  static const std::array fields{
      KORVEL_WIRE_FIELD(R, owner_nickname, true),
      KORVEL_WIRE_FIELD(R, name, true),
      KORVEL_WIRE_FIELD(R, range, false),
      KORVEL_WIRE_FIELD(R, resolved_version, true),
  };
  return wire::read_record(v, out, "ResolvedDependency", fields);
}

Status read_value(const Json& v, ResolvedPackageWire& out) {
  using R = ResolvedPackageWire;
  // Of the rows not required, only manifest and readme accept null; is_public, aligned_hosts and
  // dependencies must be absent to take their defaults.
  static const std::array fields{
      KORVEL_WIRE_FIELD(R, package_id, true),     KORVEL_WIRE_FIELD(R, owner_nickname, true),
      KORVEL_WIRE_FIELD(R, name, true),           KORVEL_WIRE_FIELD(R, version, true),
      KORVEL_WIRE_FIELD(R, manifest, false),      KORVEL_WIRE_FIELD(R, is_public, false),
      KORVEL_WIRE_FIELD(R, aligned_hosts, false), KORVEL_WIRE_FIELD(R, readme, false),
      KORVEL_WIRE_FIELD(R, modules, true),        KORVEL_WIRE_FIELD(R, dependencies, false),
  };
  return wire::read_record(v, out, "ResolvedPackageWire", fields);
}

}  // namespace korvel::cloud::registry
