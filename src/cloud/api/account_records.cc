#include "cloud/api/account_records.h"

#include "cloud/wire/wire_record.h"

namespace korvel::cloud::api {

Status read_value(const Json& v, UserProfile& out) {
  using R = UserProfile;
  static const std::array fields{
      KORVEL_WIRE_FIELD(R, id, true),
      KORVEL_WIRE_FIELD(R, email, true),
      KORVEL_WIRE_FIELD(R, nickname, false),
      KORVEL_WIRE_FIELD(R, requested_nickname, false),
      KORVEL_WIRE_FIELD(R, email_verified_at, false),
      KORVEL_WIRE_FIELD(R, nickname_updated_at, false),
      KORVEL_WIRE_FIELD(R, created_at, true),
  };
  return wire::read_record(v, out, "UserProfile", fields);
}

Status read_value(const Json& v, AuthSession& out) {
  using R = AuthSession;
  static const std::array fields{
      KORVEL_WIRE_FIELD(R, session_token, true),
      KORVEL_WIRE_FIELD(R, user, true),
      // A plain flag: absent reads as false, null fails.
      KORVEL_WIRE_FIELD(R, needs_nickname, false),
  };
  return wire::read_record(v, out, "AuthSession", fields);
}

Status read_value(const Json& v, SessionInfo& out) {
  using R = SessionInfo;
  static const std::array fields{
      KORVEL_WIRE_FIELD(R, id, true),
      KORVEL_WIRE_FIELD(R, created_at, true),
      KORVEL_WIRE_FIELD(R, last_used_at, false),
      KORVEL_WIRE_FIELD(R, expires_at, true),
  };
  return wire::read_record(v, out, "SessionInfo", fields);
}

Status read_value(const Json& v, ApiKeyInfo& out) {
  using R = ApiKeyInfo;
  static const std::array fields{
      KORVEL_WIRE_FIELD(R, id, true),
      KORVEL_WIRE_FIELD(R, key_suffix, false),
      KORVEL_WIRE_FIELD(R, created_at, true),
      KORVEL_WIRE_FIELD(R, last_used_at, false),
  };
  return wire::read_record(v, out, "ApiKeyInfo", fields);
}

Status read_value(const Json& v, CreatedApiKey& out) {
  using R = CreatedApiKey;
  static const std::array fields{
      KORVEL_WIRE_FIELD(R, id, true),
      KORVEL_WIRE_FIELD(R, api_key, true),
      KORVEL_WIRE_FIELD(R, key_suffix, true),
      KORVEL_WIRE_FIELD(R, created_at, true),
  };
  return wire::read_record(v, out, "CreatedApiKey", fields);
}

}  // namespace korvel::cloud::api
