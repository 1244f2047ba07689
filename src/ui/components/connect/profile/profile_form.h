#pragma once

// The connect dialog's profile form: opening it to create, edit or confirm a
// deletion, typing into it, submitting it, and the answers of the file
// operations it starts.

#include "ui/components/connect/connect.h"

namespace korvel::ui::connect::profile {

// Checks the open profile form and returns the create or update to run; a
// refusal sets `profile_error` and returns no task. The password is not
// stored here but once the profile has been saved.
Task submit_profile_form(State& state);

// Opens the form for a new profile of the selected server.
void open_create_profile_form(State& state);

Update handle(State& state, NewProfile& message);
Update handle(State& state, EditProfile& message);
Update handle(State& state, DeleteProfile& message);
Update handle(State& state, ConfirmDeleteProfile& message);
Update handle(State& state, ProfileFieldChanged& message);
Update handle(State& state, OnConnectEdited& message);
Update handle(State& state, SubmitProfileForm& message);
Update handle(State& state, CancelProfileForm& message);
Update handle(State& state, ProfileCreated& message);
Update handle(State& state, ProfileUpdated& message);
Update handle(State& state, ProfileDeleted& message);

}  // namespace korvel::ui::connect::profile
