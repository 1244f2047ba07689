#pragma once

// The cloud account as the application holds it: the one credential every
// cloud, map and package client shares, the account's service client, the
// stored session token (credential store, else the 0600 fallback file), the
// published sign-in snapshot and the upgrade prompt. Touched only on the
// user-interface thread; the snapshot is read from any thread without a
// lock. Background work returns as a cloud_account::Message.
//
// No token, code or key is ever logged here.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "cloud/api/account_records.h"
#include "cloud/api/cloud_error.h"
#include "core/config/home.h"
#include "core/config/settings.h"
#include "ui/window_kit/cloud_handles.h"
#include "ui/window_kit/task.h"

namespace korvel::ui::app {

namespace cloud_account {
using cloud::api::CloudResult;
using cloud::api::CloudStatus;

// The generation is the credential's when the task was made: a result of
// an older one is dropped unread.
struct ProfileFetched {
  CloudResult<cloud::api::UserProfile> result;
  std::uint64_t generation = 0;
};
struct SessionRefreshed {
  CloudResult<cloud::api::SessionInfo> result;
  std::uint64_t generation = 0;
};
struct UpdateCheckCompleted {
  CloudStatus result;
};
// The remote half of a sign-out everywhere: how many listed sessions could
// not be ended, and the first failure (the listing's, when it failed).
struct SignedOutEverywhere {
  std::size_t listed = 0;
  std::size_t failed = 0;
  std::optional<std::string> first_error;
};
using Message = std::variant<ProfileFetched, SessionRefreshed, UpdateCheckCompleted, SignedOutEverywhere>;
using Task = window_kit::Task<Message>;
}  // namespace cloud_account

inline constexpr std::string_view kDefaultApiBaseUrl = config::kDefaultApiBaseUrl;

// Texts the user sees about the account (in the main window's notice strip).
inline constexpr std::string_view kTokenInFallbackFile =
    "Your cloud sign-in is kept in a local file because no system keyring was reachable.";

// The Account tab's line after the service refused the sign-in.
inline constexpr std::string_view kSignInRefused =
    "You were signed out: the cloud service no longer accepts this sign-in. Sign in again to use the cloud.";

inline constexpr std::string_view kSignInOfAnotherHome =
    "The cloud sign-in that korvel homes once shared belongs to another home's account, so this home is signed "
    "out. Sign in again here to use the cloud.";

// A home that was signed in when every home kept one shared sign-in: that
// sign-in does not say which service issued it, so it is not tried.
inline constexpr std::string_view kSharedSignInLeft =
    "This home's cloud sign-in was kept in the one entry that korvel homes once shared, which does not say which "
    "cloud service issued it, so korvel does not try it. Sign in again here to use the cloud.";

class CloudAccount {
 public:
  struct Init {
    explicit Init(config::Home files) : home(std::move(files)) {}
    config::Home home;
    // Empty while no cloud service may be contacted (unreadable settings).
    std::string api_base_url;
    std::optional<std::string> token;  // the stored session token of this home at api_base_url
    // Set when the token was moved from the entry every home once shared:
    // the user this home's account.json names, whom the first profile must
    // confirm, or the token goes back.
    std::optional<boost::uuids::uuid> claimed_for_user;
    bool email_verified = false;       // from account.json
    bool needs_nickname = false;
    std::optional<std::string> dismissed_upgrade_version;
    bool auto_check_for_updates = true;
    // The settings' phrase for the fallback file.
    std::string fallback_scramble_phrase;
    // The version an announcement must be newer than to be offered.
    std::string running_version;
  };
  explicit CloudAccount(Init init);

  [[nodiscard]] std::shared_ptr<const window_kit::AccountSnapshot> snapshot() const {
    return handles_.snapshot->load();
  }
  [[nodiscard]] const window_kit::CloudHandles& handles() const { return handles_; }
  [[nodiscard]] const cloud::api::CredentialSource& credentials() const { return handles_.credentials; }
  [[nodiscard]] bool auto_check_for_updates() const { return auto_check_for_updates_; }
  void set_auto_check_for_updates(bool on) { auto_check_for_updates_ = on; }
  [[nodiscard]] bool has_token() const { return handles_.credentials.has_credential(); }
  [[nodiscard]] const std::optional<std::string>& dismissed_upgrade_version() const {
    return dismissed_upgrade_version_;
  }
  // What the user should be told since the last call (failures to keep or
  // forget the sign-in, a refused sign-in); never a dialog.
  [[nodiscard]] std::vector<std::string> take_notices() { return std::exchange(notices_, {}); }

  // A verified sign-in: stores the token, makes it the shared credential,
  // publishes the signed-in snapshot and absorbs the profile.
  void establish_session(const cloud::api::AuthSession& auth);
  // Writes account.json and publishes the profile.
  void absorb_profile(const cloud::api::UserProfile& profile);

  [[nodiscard]] cloud_account::Task refresh_profile() const;
  // Marks the snapshot checking and refreshes the profile; nothing when
  // signed out.
  [[nodiscard]] cloud_account::Task poke();
  // Renews the session; nothing when signed out.
  [[nodiscard]] cloud_account::Task refresh_session() const;
  [[nodiscard]] cloud_account::Task check_for_updates() const;
  // The user's own sign-out: everything local is cleared before any
  // request; the remote logout (and, everywhere, the ending of every listed
  // session) runs on a detached client that keeps the token.
  [[nodiscard]] cloud_account::Task sign_out(bool everywhere);
  // Signs out here when the shared credential was dropped elsewhere (a map
  // or package request the service refused). Whether it did.
  bool notice_dropped_credential();

  // Takes one result of the account's tasks.
  void update(cloud_account::Message message);

  // The prompt is the announced version when automatic checks are on, the
  // banner is not hidden for this run, the user has not skipped that
  // version, and it is newer than the running one.
  void recompute_upgrade_prompt();
  // "Skip this version": remembered in the settings read afresh.
  void dismiss_upgrade_for_version();
  // "Remind me later": hidden for this run, nothing saved.
  void remind_upgrade_later();
  void mark_upgrade_required();

 private:
  template <class F>
  void publish(F change);
  // After a refused credential: token and credential gone, profile kept.
  void sign_out_locally();
  void store_token(const std::string& token);
  // Deletes the stored token; `notice` (with the failure) when it stays.
  void forget_token(std::string_view notice);

  // Signs out here and hands a claimed token back to the shared entry.
  void give_back_claimed_token();
  // The address the account's tokens are bound to.
  [[nodiscard]] std::string issuer() const;

  config::Home home_;
  std::string api_base_url_;
  std::optional<boost::uuids::uuid> claimed_for_user_;
  window_kit::CloudHandles handles_;
  std::shared_ptr<const cloud::api::CloudApiClient> client_;
  std::string fallback_scramble_phrase_;
  std::string running_version_;
  bool auto_check_for_updates_ = true;
  bool upgrade_hidden_this_run_ = false;
  std::optional<std::string> dismissed_upgrade_version_;
  std::vector<std::string> notices_;
};

}  // namespace korvel::ui::app
