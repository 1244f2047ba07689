/*
 * Handles the messages of the password row and updates the stored password once a profile is
 * saved. In the State, password_saved records that a password is stored, and
 * password_input_visible that the input shows in place of the saved row. The notice that
 * persist_profile_password() returns ends up in password_notice, which the server's page displays.
 */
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

Update handle(State& s, PasswordChanged& m) {
  s.password = std::move(m.text);
  s.profile_error.reset();
  return {};
}

// password_saved is left as it is, so submitting with the input still blank is accepted and keeps
// the stored password.
Update handle(State& s, ChangePassword&) {
  s.password.clear();
  s.password_input_visible = true;
  return focus(kPasswordInput);
}

// A task is started only for a profile being edited; the create form just empties its input. The
// removal does not wait for the form to be submitted.
Update handle(State& s, ClearPassword&) {
  Task clear;
  if (s.selected_server && s.profile_action && s.profile_action->kind == CrudAction::Kind::Edit) {
    clear = spawn(s.home, task::ClearPassword{*s.selected_server, s.profile_action->name});
  }
  wipe(s.password);
  s.password_saved = false;
  s.password_input_visible = true;
  return clear;
}

Update handle(State& s, PasswordChecked& m) {
  // The check may answer after the user has moved to another form, so server, profile and action
  // must still match.
  const bool still_editing = s.selected_server == m.server && s.profile_action &&
                             s.profile_action->kind == CrudAction::Kind::Edit && s.profile_action->name == m.profile;
  // A password typed meanwhile wins over the answer.
  if (!still_editing || !m.saved || !s.password.empty()) return {};
  s.password_saved = true;
  s.password_input_visible = false;
  return {};
}

Update handle(State& s, PasswordPersisted& m) {
  // An answer without a notice replaces an older one too, so a message about an earlier save goes
  // away.
  s.password_notice = std::move(m.notice);
  return {};
}

Update handle(State& s, PasswordCleared& m) {
  if (m.error) s.profile_error = std::move(*m.error);
  return {};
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
