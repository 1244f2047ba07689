/*
 * Gives a search category its query word, and decodes one search hit from JSON through a static
 * table of its keys.
 */
#include "cloud/registry/package_search_result.h"

#include "cloud/wire/wire_record.h"

namespace korvel::cloud::registry {

std::string_view search_category_wire(SearchCategory category) {
  switch (category) {
    case SearchCategory::Both:
      return "both";
    case SearchCategory::Mud:
      return "mud";
    case SearchCategory::Universal:
      return "universal";
  }
  // Reached only by a value outside the enumerators, such as a cast 7, which then asks for both
  // kinds.
  return "both";
}

Status read_value(const Json& v, PackageSearchResult& out) {
  using R = PackageSearchResult;
  // Only the first three keys are required: a new hit without "rating_count" still decodes, with a
  // count of 0.
  static const std::array fields{
      KORVEL_WIRE_FIELD(R, package_id, true),
      KORVEL_WIRE_FIELD(R, owner_nickname, true),
      KORVEL_WIRE_FIELD(R, name, true),
      KORVEL_WIRE_FIELD(R, description, false),
      KORVEL_WIRE_FIELD(R, latest_version, false),
      KORVEL_WIRE_FIELD(R, aligned_hosts, false),
      KORVEL_WIRE_FIELD(R, host_agnostic, false),
      KORVEL_WIRE_FIELD(R, avg_rating, false),
      KORVEL_WIRE_FIELD(R, rating_count, false),
      KORVEL_WIRE_FIELD(R, install_count, false),
  };
  return wire::read_record(v, out, "PackageSearchResult", fields);
}

}  // namespace korvel::cloud::registry
