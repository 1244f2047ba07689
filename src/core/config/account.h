#pragma once

#include <optional>
#include <string>

#include <boost/uuid/uuid.hpp>

#include "base/error.h"
#include "core/config/home.h"

namespace korvel::config {

// The signed-in user's identity as last seen, file account.json in the home
// directory. The member order is the key order.
struct AccountInfo {
  std::optional<boost::uuids::uuid> user_id;
  std::string email;
  std::optional<std::string> nickname;
  bool email_verified = false;
  bool needs_nickname = false;

  friend bool operator==(const AccountInfo&, const AccountInfo&) = default;
};

[[nodiscard]] Result<AccountInfo> parse_account_info(std::string_view text);
std::string serialize_account_info(const AccountInfo& account);

// The cached account; nothing when there is none or it cannot be read (which
// is logged). Never an error.
std::optional<AccountInfo> load_account(const Home& home);
// Writes account.json (atomically).
[[nodiscard]] Status save_account(const Home& home, const AccountInfo& account);
// Deletes account.json; a missing file is success.
[[nodiscard]] Status delete_account_file(const Home& home);
// Sign-out: clears the session token, then deletes account.json.
[[nodiscard]] Status forget_account(const Home& home);

}  // namespace korvel::config
