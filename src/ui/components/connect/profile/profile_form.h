#pragma once

// Submitting the connect dialog's profile forms.

#include "ui/components/connect/connect.h"

namespace korvel::ui::connect::profile {

// Checks the open profile form and returns the create or update to run; a
// refusal sets `profile_error` and returns no task. The password is not
// stored here but once the profile has been saved.
Task submit_profile_form(State& state);

}  // namespace korvel::ui::connect::profile
