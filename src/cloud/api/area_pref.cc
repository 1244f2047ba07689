#include "cloud/api/area_pref.h"

#include "cloud/wire/wire_record.h"

namespace korvel::cloud::api {

Status read_value(const Json& v, AreaPref& out) {
  using R = AreaPref;
  static const std::array fields{
      KORVEL_WIRE_FIELD(R, area_id, true),
      KORVEL_WIRE_FIELD(R, disabled, true),
      KORVEL_WIRE_FIELD(R, updated_at, true),
  };
  return wire::read_record(v, out, "AreaPref", fields);
}

}  // namespace korvel::cloud::api
