/*
 * Turns a transfer direction into its query text and reads a transfer record out of JSON through a
 * table of fields.
 */
#include "cloud/api/transfer_records.h"

#include "cloud/wire/id_field.h"

namespace korvel::cloud::api {

const char* query_value(TransferDirection direction) {
  return direction == TransferDirection::Received ? "received" : "offered";
}

Status read_value(const Json& v, TransferView& out) {
  using R = TransferView;
  // The last argument is true for the plain members and false for the std::optional ones; keep the
  // two in step when a member is added. Being static, the table is built once, on the first call.
  static const std::array fields{
      KORVEL_WIRE_FIELD(R, id, true),
      KORVEL_WIRE_FIELD(R, subject_kind, true),
      KORVEL_WIRE_ID_FIELD(R, area_id, false),
      KORVEL_WIRE_ID_FIELD(R, atlas_id, false),
      KORVEL_WIRE_FIELD(R, from_user_id, true),
      KORVEL_WIRE_FIELD(R, to_user_id, true),
      KORVEL_WIRE_FIELD(R, status, true),
      KORVEL_WIRE_FIELD(R, created_at, true),
      KORVEL_WIRE_FIELD(R, responded_at, false),
      KORVEL_WIRE_FIELD(R, expires_at, false),
      KORVEL_WIRE_FIELD(R, subject_name, false),
      KORVEL_WIRE_FIELD(R, from_nickname, false),
      KORVEL_WIRE_FIELD(R, to_nickname, false),
  };
  return wire::read_record(v, out, "TransferView", fields);
}

}  // namespace korvel::cloud::api
