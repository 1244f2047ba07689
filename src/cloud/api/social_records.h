#pragma once

// The records of the friends, friend request, user lookup and block routes:
// plain values, copied whole, read by the strict record reader (unknown keys
// skipped, a missing required key or a wrong type fails naming the key). A
// nickname absent or null reads as none.

#include <optional>
#include <string>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "base/error.h"
#include "base/json/json_fwd.h"
#include "cloud/api/account_records.h"

namespace korvel::cloud::api {

struct FriendView {
  boost::uuids::uuid user_id{};
  std::optional<std::string> nickname;
  wire::UtcTime since{};
  friend bool operator==(const FriendView&, const FriendView&) = default;
};

// Who holds a nickname, as the service spells it.
struct UserRef {
  boost::uuids::uuid user_id{};
  std::optional<std::string> nickname;
  friend bool operator==(const UserRef&, const UserRef&) = default;
};

// A pending request has no id of its own: the other user's id (the sender
// of an incoming one, the addressee of an outgoing one) names it.
struct FriendRequestView {
  boost::uuids::uuid user_id{};
  std::optional<std::string> nickname;
  wire::UtcTime created_at{};
  friend bool operator==(const FriendRequestView&, const FriendRequestView&) = default;
};

struct FriendRequests {
  std::vector<FriendRequestView> incoming;
  std::vector<FriendRequestView> outgoing;
  friend bool operator==(const FriendRequests&, const FriendRequests&) = default;
};

struct BlockView {
  boost::uuids::uuid user_id{};
  std::optional<std::string> nickname;
  wire::UtcTime created_at{};
  friend bool operator==(const BlockView&, const BlockView&) = default;
};

Status read_value(const Json& v, FriendView& out);
Status read_value(const Json& v, UserRef& out);
Status read_value(const Json& v, FriendRequestView& out);
Status read_value(const Json& v, FriendRequests& out);
Status read_value(const Json& v, BlockView& out);

}  // namespace korvel::cloud::api
