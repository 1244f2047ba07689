#include "ui/app/cloud_account.h"

#include "base/log.h"
#include "core/config/settings.h"

namespace korvel::ui::app {

using window_kit::AccountSnapshot;
using window_kit::SnapshotCell;

CloudAccount::CloudAccount(Init init)
    : home_(std::move(init.home)),
      has_token_(init.has_token),
      auto_check_for_updates_(init.auto_check_for_updates),
      dismissed_upgrade_version_(std::move(init.dismissed_upgrade_version)) {
  AccountSnapshot first;
  first.signed_in = init.has_token;
  first.email_verified = init.email_verified;
  first.needs_nickname = init.needs_nickname;
  first.checking = init.has_token;
  handles_.snapshot = std::make_shared<SnapshotCell>(std::move(first));
  handles_.api_base_url = std::make_shared<const std::string>(std::move(init.api_base_url));
}

void CloudAccount::hide_upgrade_for_this_run() { upgrade_hidden_this_run_ = true; }

void CloudAccount::recompute_upgrade_prompt() {
  AccountSnapshot next = *snapshot();
  next.upgrade_prompt_version.reset();
  if (announced_version_ && auto_check_for_updates_ && !upgrade_hidden_this_run_ &&
      announced_version_ != dismissed_upgrade_version_) {
    next.upgrade_prompt_version = announced_version_;
  }
  handles_.snapshot->store(std::move(next));
}

void CloudAccount::dismiss_upgrade_for_version() {
  if (announced_version_) {
    dismissed_upgrade_version_ = announced_version_;
    config::Settings settings = config::load_settings(home_);
    settings.dismissed_upgrade_version = announced_version_;
    if (auto st = config::save_settings(home_, settings); !st) {
      logger("korvel_ui::cloud_account")->warn("failed to persist dismissed upgrade version: {}", st.error().message());
    }
  }
  recompute_upgrade_prompt();
}

}  // namespace korvel::ui::app
