#include "ui/components/connect/password.h"

#include <fmt/format.h>

#include "base/log.h"
#include "core/config/names.h"

namespace korvel::ui::connect {

void reset_password_form(State& state) {
  state.password.clear();
  state.password_saved = false;
  state.password_input_visible = false;
}

void persist_profile_password(State& state, std::string_view server, std::string_view profile,
                              std::string_view on_connect) {
  auto log = logger(kLogTarget);
  if (on_connect.find(config::kPasswordPlaceholder) == std::string_view::npos) {
    if (auto cleared = config::clear_profile_password(state.home, server, profile); !cleared) {
      log->warn("Failed to update stored auto-login password for '{}/{}': {}", server, profile,
                cleared.error().message());
    }
  } else if (!config::trim_unicode(state.password).empty()) {
    auto stored = config::store_profile_password(state.home, server, profile, state.password);
    if (!stored) {
      log->warn("Failed to update stored auto-login password for '{}/{}': {}", server, profile,
                stored.error().message());
      state.password_notice = PasswordNotice{
          fmt::format("The password for '{}' could not be saved: {}", profile, stored.error().message()), true};
    } else if (*stored == config::PasswordStorage::FallbackFile) {
      state.password_notice = PasswordNotice{
          fmt::format("The password for '{}' is kept in a local file because no system keyring was reachable.",
                      profile),
          false};
    }
  }
  reset_password_form(state);
}

}  // namespace korvel::ui::connect
