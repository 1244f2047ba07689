#pragma once

// The cloud account as the application holds it: the stored session token,
// the published sign-in snapshot and the automatic-update-check flag. The
// cloud service client is not available yet, so the account never talks to
// the service: refreshes, update checks and reconciliation give no work, and
// a stored token only marks the snapshot signed in.

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/config/home.h"
#include "core/config/settings.h"
#include "ui/window_kit/cloud_handles.h"

namespace korvel::ui::app {

namespace cloud_account {
// Results of the account's background work; none exists until the cloud
// service client does.
using Message = std::monostate;
}  // namespace cloud_account

inline constexpr std::string_view kDefaultApiBaseUrl = config::kDefaultApiBaseUrl;

class CloudAccount {
 public:
  struct Init {
    explicit Init(config::Home files) : home(std::move(files)) {}
    config::Home home;
    std::string api_base_url;
    bool has_token = false;
    bool email_verified = false;
    bool needs_nickname = false;
    std::optional<std::string> dismissed_upgrade_version;
    bool auto_check_for_updates = true;
  };
  explicit CloudAccount(Init init);

  [[nodiscard]] std::shared_ptr<const window_kit::AccountSnapshot> snapshot() const {
    return handles_.snapshot->load();
  }
  [[nodiscard]] const window_kit::CloudHandles& handles() const { return handles_; }
  [[nodiscard]] bool auto_check_for_updates() const { return auto_check_for_updates_; }
  [[nodiscard]] bool has_token() const { return has_token_; }
  [[nodiscard]] const std::optional<std::string>& dismissed_upgrade_version() const {
    return dismissed_upgrade_version_;
  }

  // The banner stays hidden until the program restarts.
  void hide_upgrade_for_this_run();
  // The prompt is the announced version when automatic checks are on, the
  // banner is not hidden and the user has not dismissed that version.
  void recompute_upgrade_prompt();
  // Remembers the announced version as dismissed (in the settings too).
  void dismiss_upgrade_for_version();

 private:
  config::Home home_;
  window_kit::CloudHandles handles_;
  bool has_token_ = false;
  bool auto_check_for_updates_ = true;
  bool upgrade_hidden_this_run_ = false;
  std::optional<std::string> announced_version_;  // never set without the service
  std::optional<std::string> dismissed_upgrade_version_;
};

}  // namespace korvel::ui::app
