/*
 * Decodes one package grant from JSON through a static table of its keys.
 */
#include "cloud/registry/package_grant_view.h"

#include <array>

#include "cloud/wire/wire_record.h"

namespace korvel::cloud::registry {

Status read_value(const Json& v, PackageGrantView& out) {
  using R = PackageGrantView;
  // Only the id and the creation time are required (true), so a grant without a grantee still
  // decodes.
  static const std::array fields{
      KORVEL_WIRE_FIELD(R, id, true),          KORVEL_WIRE_FIELD(R, all_friends, false),
      KORVEL_WIRE_FIELD(R, grantee_id, false), KORVEL_WIRE_FIELD(R, grantee_nickname, false),
      KORVEL_WIRE_FIELD(R, created_at, true),
  };
  return wire::read_record(v, out, "PackageGrantView", fields);
}

}  // namespace korvel::cloud::registry
