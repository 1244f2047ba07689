#pragma once

// The connect dialog's side of a profile's auto-login password: the typed
// password is stored only once its profile has been saved, in the system
// keyring, or, when no keyring answers, in the profile's scrambled .password
// file (which the dialog then tells the user about).

#include <optional>
#include <string_view>

#include "ui/components/connect/connect.h"

namespace korvel::ui::connect {

// Empties the password field and hides it.
void reset_password_form(State& state);

// Typing, "Change" and "Clear" in the profile form's password row, and the
// store's answers.
Update handle(State& state, PasswordChanged& message);
Update handle(State& state, ChangePassword& message);
Update handle(State& state, ClearPassword& message);
Update handle(State& state, PasswordChecked& message);
Update handle(State& state, PasswordPersisted& message);
Update handle(State& state, PasswordCleared& message);

// Blocking, off the interface thread: stores, keeps or clears the profile's
// password after the profile itself was created or updated with
// `on_connect` as its on-connect text:
// - without "$PASSWORD" in it, the stored password is cleared everywhere;
// - with it and a blank typed password, a stored password stays as it is;
// - otherwise the typed password (white space kept) is stored.
// Never fails the dialog: failures are logged, and the notice tells the user
// when the password went to the local file or could not be stored.
[[nodiscard]] std::optional<PasswordNotice> persist_profile_password(const config::Home& home, std::string_view server,
                                                                     std::string_view profile,
                                                                     std::string_view on_connect,
                                                                     std::string_view password);

}  // namespace korvel::ui::connect
