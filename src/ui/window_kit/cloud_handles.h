#pragma once

// What windows, sessions and tasks receive of the cloud account: the
// published sign-in snapshot, read by any thread, the service address, the
// one credential every cloud, map and package client shares, and a client
// over them.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "cloud/api/credential_source.h"

namespace korvel::cloud::api {
class CloudApiClient;
}

namespace korvel::ui::window_kit {

// The published view of the account; replaced as a whole.
struct AccountSnapshot {
  bool signed_in = false;
  bool email_verified = false;
  bool needs_nickname = false;
  bool checking = false;
  bool upgrade_required = false;
  std::optional<std::string> upgrade_prompt_version;
  std::optional<std::string> email;
  std::optional<std::string> nickname;
  std::optional<std::string> profile_error;
  friend bool operator==(const AccountSnapshot&, const AccountSnapshot&) = default;
};

// Read by any thread without a lock; written on the user-interface thread.
class SnapshotCell {
 public:
  explicit SnapshotCell(AccountSnapshot initial)
      : value_(std::make_shared<const AccountSnapshot>(std::move(initial))) {}
  [[nodiscard]] std::shared_ptr<const AccountSnapshot> load() const { return value_.load(); }
  void store(AccountSnapshot next) { value_.store(std::make_shared<const AccountSnapshot>(std::move(next))); }

 private:
  std::atomic<std::shared_ptr<const AccountSnapshot>> value_;
};

// What windows, sessions and tasks receive of the account; copying shares.
struct CloudHandles {
  std::shared_ptr<SnapshotCell> snapshot;
  std::shared_ptr<const std::string> api_base_url;
  // Sign-in and sign-out reach every holder through it.
  cloud::api::CredentialSource credentials;
  // Shares the account's HTTP client, credential and upgrade notice; copy
  // it into a task to build requests.
  std::shared_ptr<const cloud::api::CloudApiClient> client;
};

}  // namespace korvel::ui::window_kit
