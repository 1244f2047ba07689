/*
 * Writes the body of a copy request and reads the report of an atlas copy through a static table
 * of its fields.
 */
#include "cloud/api/copy_records.h"

#include "cloud/wire/id_field.h"

namespace korvel::cloud::api {

Json to_json(const AreaCopyRequest& request) {
  // Starts as an object rather than null, so a request with neither value still serializes to {}.
  Json body = Json::object();
  if (request.name) body["name"] = *request.name;
  if (request.atlas_id) body["atlas_id"] = request.atlas_id->to_string();
  return body;
}

Status read_value(const Json& v, AtlasCopyReport& out) {
  using R = AtlasCopyReport;
  static const std::array fields{
      KORVEL_WIRE_ID_FIELD(R, atlas_id, true),
      KORVEL_WIRE_FIELD(R, name, true),
      KORVEL_WIRE_ID_FIELD(R, copied, true),
      KORVEL_WIRE_ID_FIELD(R, skipped, true),
  };
  return wire::read_record(v, out, "AtlasCopyReport", fields);
}

}  // namespace korvel::cloud::api
