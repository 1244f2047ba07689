/*
 * Reads one version list entry through a field table.
 */
#include "cloud/registry/version_list_item.h"

#include <array>

#include "cloud/wire/wire_record.h"

namespace korvel::cloud::registry {

Status read_value(const Json& v, VersionListItem& out) {
  using R = VersionListItem;
  // An answer that leaves out yanked or deleted counts as false; null for either is an error.
  static const std::array fields{
      KORVEL_WIRE_FIELD(R, version, true),
      KORVEL_WIRE_FIELD(R, published_at, true),
      KORVEL_WIRE_FIELD(R, yanked, false),
      KORVEL_WIRE_FIELD(R, deleted, false),
  };
  return wire::read_record(v, out, "VersionListItem", fields);
}

}  // namespace korvel::cloud::registry
