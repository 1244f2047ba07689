#pragma once

// What the application does with the cloud account: its start-up work, the
// timers' renewal and update check, the results of the account's tasks,
// and the sign-in and sign-out that the settings window's account tab
// hands over. Every sign-in and sign-out wakes the map sync of every open
// session, whose maps share the account's credential.

#include "cloud/api/account_records.h"
#include "ui/app/korvel.h"
#include "ui/app/message.h"

namespace korvel::ui::app {

// At start: with a stored token the session renewal, the profile fetch and
// the area-preference merge, and the update check while automatic checks
// are on.
[[nodiscard]] AppTask start_account(Korvel& state);
[[nodiscard]] AppTask refresh_session(Korvel& state);
[[nodiscard]] AppTask check_for_updates(Korvel& state);
[[nodiscard]] AppTask route_account(Korvel& state, message::Account m);

// A verified sign-in code's session; the area preferences merge after it.
[[nodiscard]] AppTask establish_session(Korvel& state, const cloud::api::AuthSession& auth);
// The user's own sign-out, here or everywhere.
[[nodiscard]] AppTask sign_out(Korvel& state, bool everywhere);
// "Re-check" of the account.
[[nodiscard]] AppTask poke_account(Korvel& state);

// A credential the service refused on a map or package request signs the
// account out here (the stored token goes too); the account's notices move
// to the main window's notice strip. Run before every update.
void follow_account(Korvel& state);

}  // namespace korvel::ui::app
