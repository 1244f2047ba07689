#pragma once

// The connect dialog's side of a profile's auto-login password: the typed
// password is stored only once its profile has been saved, in the system
// keyring, or, when no keyring answers, in the profile's scrambled .password
// file (which the dialog then tells the user about).

#include <string_view>

#include "ui/components/connect/connect.h"

namespace korvel::ui::connect {

// Empties the password field and hides it.
void reset_password_form(State& state);

// Stores, keeps or clears the profile's password after the profile itself
// was created or updated with `on_connect` as its on-connect text:
// - without "$PASSWORD" in it, the stored password is cleared everywhere;
// - with it and a blank password field, a stored password stays as it is;
// - otherwise the typed password (white space kept) is stored.
// Never fails the dialog: failures are logged, and the user is told when the
// password went to the local file or could not be stored. Ends with
// reset_password_form.
void persist_profile_password(State& state, std::string_view server, std::string_view profile,
                              std::string_view on_connect);

}  // namespace korvel::ui::connect
