#pragma once

// The records of the account, session and API key routes: plain values,
// copied whole, read by the strict record reader (unknown keys skipped, a
// missing required key or a wrong type fails naming the key).

#include <chrono>
#include <optional>
#include <string>

#include <boost/uuid/uuid.hpp>

#include "base/error.h"
#include "base/json/json_fwd.h"

namespace korvel::cloud {
namespace wire {
// As the record reader has it: an instant in UTC.
using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;
}  // namespace wire

namespace api {

struct UserProfile {
  boost::uuids::uuid id{};
  std::string email;
  std::optional<std::string> nickname;
  std::optional<std::string> requested_nickname;
  std::optional<wire::UtcTime> email_verified_at;
  std::optional<wire::UtcTime> nickname_updated_at;
  wire::UtcTime created_at{};

  [[nodiscard]] bool email_verified() const { return email_verified_at.has_value(); }
  friend bool operator==(const UserProfile&, const UserProfile&) = default;
};

// A new sign-in session, from a verified code. The token is a secret: it
// goes into the credential store and the shared credential, nowhere else.
struct AuthSession {
  std::string session_token;
  UserProfile user;
  bool needs_nickname = false;
};

// One sign-in session of the user (not a game session).
struct SessionInfo {
  boost::uuids::uuid id{};
  wire::UtcTime created_at{};
  std::optional<wire::UtcTime> last_used_at;
  wire::UtcTime expires_at{};
  friend bool operator==(const SessionInfo&, const SessionInfo&) = default;
};

struct ApiKeyInfo {
  boost::uuids::uuid id{};
  std::optional<std::string> key_suffix;
  wire::UtcTime created_at{};
  std::optional<wire::UtcTime> last_used_at;
  friend bool operator==(const ApiKeyInfo&, const ApiKeyInfo&) = default;
};

// The answer to a key's creation, the only place the whole key is seen.
struct CreatedApiKey {
  boost::uuids::uuid id{};
  std::string api_key;
  std::string key_suffix;
  wire::UtcTime created_at{};
};

Status read_value(const Json& v, UserProfile& out);
Status read_value(const Json& v, AuthSession& out);
Status read_value(const Json& v, SessionInfo& out);
Status read_value(const Json& v, ApiKeyInfo& out);
Status read_value(const Json& v, CreatedApiKey& out);

}  // namespace api
}  // namespace korvel::cloud
