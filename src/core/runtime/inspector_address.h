#pragma once

// Where each session's script inspector listens, kept beside the registry of
// sessions (unregistering a session forgets its address). Apart from
// registry.h so that its users alone take in Asio's networking headers.

#include <optional>

#include <boost/asio/ip/tcp.hpp>

#include "core/session/session_id.h"

namespace korvel::runtime::registry {

std::optional<boost::asio::ip::tcp::endpoint> get_inspector_address(session::SessionId id);
void set_inspector_address(session::SessionId id, boost::asio::ip::tcp::endpoint address);
// Forgets the session's address when it is still `address` (an endpoint that
// closed); a newer one stays.
void remove_inspector_address(session::SessionId id, boost::asio::ip::tcp::endpoint address);

}  // namespace korvel::runtime::registry
