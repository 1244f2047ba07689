#include "ui/components/connect/password.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/secret_memory.h"
#include "core/config/names.h"

namespace korvel::ui::connect {

void reset_password_form(State& state) {
  wipe(state.password);
  state.password_saved = false;
  state.password_input_visible = false;
}

std::optional<PasswordNotice> persist_profile_password(const config::Home& home, std::string_view server,
                                                       std::string_view profile, std::string_view on_connect,
                                                       std::string_view password) {
  auto log = logger(kLogTarget);
  if (on_connect.find(config::kPasswordPlaceholder) == std::string_view::npos) {
    if (auto cleared = config::clear_profile_password(home, server, profile); !cleared) {
      log->warn("Failed to update stored auto-login password for '{}/{}': {}", server, profile,
                cleared.error().message());
    }
  } else if (!config::trim_unicode(password).empty()) {
    auto stored = config::store_profile_password(home, server, profile, password);
    if (!stored) {
      log->warn("Failed to update stored auto-login password for '{}/{}': {}", server, profile,
                stored.error().message());
      return PasswordNotice{
          fmt::format("The password for '{}' could not be saved: {}", profile, stored.error().message()), true};
    }
    if (*stored == config::PasswordStorage::FallbackFile) {
      return PasswordNotice{
          fmt::format("The password for '{}' is kept in a local file because no system keyring was reachable.",
                      profile),
          false};
    }
  }
  return std::nullopt;
}

}  // namespace korvel::ui::connect
