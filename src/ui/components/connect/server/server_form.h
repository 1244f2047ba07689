#pragma once

// The connect dialog's server form: opening it to create, edit or confirm a
// deletion, typing into it, submitting it, and the answers of the file
// operations it starts.

#include <cstdint>
#include <optional>
#include <string_view>

#include "ui/components/connect/connect.h"

namespace korvel::ui::connect::server {

// A port as typed: surrounding white space ignored, an optional '+', then
// decimal digits up to 65535. Zero passes here; the configuration refuses it.
std::optional<std::uint16_t> parse_port(std::string_view text);

// Checks the open server form and returns the create or update to run; a
// refusal sets `server_error` and returns no task.
Task submit_server_form(State& state);

// Closes the form and empties its fields.
void clear_server_form(State& state);

Update handle(State& state, NewServer& message);
Update handle(State& state, EditServer& message);
Update handle(State& state, DeleteServer& message);
Update handle(State& state, ConfirmDeleteServer& message);
Update handle(State& state, ServerFieldChanged& message);
Update handle(State& state, SubmitServerForm& message);
Update handle(State& state, CancelServerForm& message);
Update handle(State& state, ServerCreated& message);
Update handle(State& state, ServerUpdated& message);
Update handle(State& state, ServerDeleted& message);

}  // namespace korvel::ui::connect::server
