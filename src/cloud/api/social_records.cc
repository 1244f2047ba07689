/*
 * Reads the friend, user, request and block records from JSON, each through a static field table
 * given to wire::read_record. User ids and times are required wherever they appear, while a
 * nickname never is. The tables are built on first use and shared by later calls.
 */
#include "cloud/api/social_records.h"

#include "cloud/wire/wire_record.h"

namespace korvel::cloud::api {

Status read_value(const Json& v, FriendView& out) {
  using R = FriendView;
  static const std::array fields{
      KORVEL_WIRE_FIELD(R, user_id, true),
      KORVEL_WIRE_FIELD(R, nickname, false),
      KORVEL_WIRE_FIELD(R, since, true),
  };
  return wire::read_record(v, out, "FriendView", fields);
}

Status read_value(const Json& v, UserRef& out) {
  using R = UserRef;
  static const std::array fields{
      KORVEL_WIRE_FIELD(R, user_id, true),
      KORVEL_WIRE_FIELD(R, nickname, false),
  };
  return wire::read_record(v, out, "UserRef", fields);
}

Status read_value(const Json& v, FriendRequestView& out) {
  using R = FriendRequestView;
  static const std::array fields{
      KORVEL_WIRE_FIELD(R, user_id, true),
      KORVEL_WIRE_FIELD(R, nickname, false),
      KORVEL_WIRE_FIELD(R, created_at, true),
  };
  return wire::read_record(v, out, "FriendRequestView", fields);
}

Status read_value(const Json& v, FriendRequests& out) {
  using R = FriendRequests;
  // Both keys are required, so an answer with only "incoming" fails instead of passing for one
  // without outgoing requests. The entries are FriendRequestView records, whose reader is above.
  static const std::array fields{
      KORVEL_WIRE_FIELD(R, incoming, true),
      KORVEL_WIRE_FIELD(R, outgoing, true),
  };
  return wire::read_record(v, out, "FriendRequests", fields);
}

Status read_value(const Json& v, BlockView& out) {
  using R = BlockView;
  static const std::array fields{
      KORVEL_WIRE_FIELD(R, user_id, true),
      KORVEL_WIRE_FIELD(R, nickname, false),
      KORVEL_WIRE_FIELD(R, created_at, true),
  };
  return wire::read_record(v, out, "BlockView", fields);
}

}  // namespace korvel::cloud::api
