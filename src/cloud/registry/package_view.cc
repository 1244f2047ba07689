#include "cloud/registry/package_view.h"

#include <array>

#include "cloud/wire/wire_record.h"

namespace korvel::cloud::registry {

Status read_value(const Json& v, PackageView& out) {
  using R = PackageView;
  static const std::array fields{
      KORVEL_WIRE_FIELD(R, id, true),         KORVEL_WIRE_FIELD(R, owner_id, true),
      KORVEL_WIRE_FIELD(R, name, true),       KORVEL_WIRE_FIELD(R, description, false),
      KORVEL_WIRE_FIELD(R, is_public, false), KORVEL_WIRE_FIELD(R, created_at, true),
      KORVEL_WIRE_FIELD(R, updated_at, true), KORVEL_WIRE_FIELD(R, owner_nickname, false),
  };
  return wire::read_record(v, out, "PackageView", fields);
}

Status read_value(const Json& v, PackageDetail& out) {
  using R = PackageDetail;
  static const std::array fields{
      KORVEL_WIRE_FIELD(R, latest_version, false), KORVEL_WIRE_FIELD(R, version_count, false),
      KORVEL_WIRE_FIELD(R, aligned_hosts, false),  KORVEL_WIRE_FIELD(R, avg_rating, false),
      KORVEL_WIRE_FIELD(R, rating_count, false),   KORVEL_WIRE_FIELD(R, install_count, false),
      KORVEL_WIRE_FIELD(R, readme, false),         KORVEL_WIRE_FIELD(R, viewer_can_admin, false),
  };
  // The two key sets are disjoint, so each reading skips the other's keys
  // as unknown: the same as setting the package's keys aside first.
  if (auto st = wire::read_record(v, out, "PackageDetail", fields); !st) return st;
  return read_value(v, out.package);
}

}  // namespace korvel::cloud::registry
