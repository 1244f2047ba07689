#pragma once

// Submitting the connect dialog's server forms.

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

}  // namespace korvel::ui::connect::server
