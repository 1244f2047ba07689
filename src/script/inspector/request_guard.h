#pragma once

// Which requests the script inspector endpoint answers. It listens on the
// loopback interface only, but a web page can still reach it: through DNS
// rebinding (a name of the page's that now points at 127.0.0.1, seen in the
// Host header) or with a WebSocket opened from the page (seen in the Origin
// header). Either would let the page run code with the user's rights.

#include <optional>
#include <string_view>

namespace korvel::script::inspector {

// A Host header naming the loopback interface: "localhost", or a loopback
// IPv4 or bracketed IPv6 address, each with an optional port.
bool is_loopback_host(std::string_view host);

// No Origin header (a program, not a page), the DevTools front end built
// into a browser engine ("devtools://devtools"), korvel_inspector's embedded
// one ("korvel-devtools://localhost"), or a page served from the
// loopback interface (a front end served by the inspector program).
bool is_allowed_origin(std::optional<std::string_view> origin);

}  // namespace korvel::script::inspector
