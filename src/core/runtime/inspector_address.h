#pragma once

// Where each session's script inspector listens, kept beside the registry of
// sessions (unregistering a session forgets its address). Apart from
// registry.h so that its users alone take in Asio's networking headers.

#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "core/session/session_id.h"

namespace korvel::runtime::registry {

std::optional<boost::asio::ip::tcp::endpoint> get_inspector_address(session::SessionId id);
void set_inspector_address(session::SessionId id, boost::asio::ip::tcp::endpoint address);
// Forgets the session's address when it is still `address` (an endpoint that
// closed); a newer one stays.
void remove_inspector_address(session::SessionId id, boost::asio::ip::tcp::endpoint address);

// The endpoint a session's scripts last listened at, with its target's
// token, kept across reloads until the session is unregistered: the
// reloaded scripts listen there again, so a debugger window keeps its
// address and can reconnect.
struct InspectorEndpoint {
  boost::asio::ip::tcp::endpoint address;
  std::string token;
};
std::optional<InspectorEndpoint> previous_inspector_endpoint(session::SessionId id);
void keep_inspector_endpoint(session::SessionId id, InspectorEndpoint endpoint);

}  // namespace korvel::runtime::registry
