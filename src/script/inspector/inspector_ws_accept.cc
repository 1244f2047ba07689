// A frontend's WebSocket handshake, on the request the HTTP side read.
#include "script/inspector/inspector_ws_connection.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace korvel::script::inspector {

namespace asio = boost::asio;
namespace beast = boost::beast;

asio::awaitable<bool> WsConnection::accept(HttpRequest request) {
  namespace websocket = beast::websocket;
  // Set before the handshake, which these time limits also cover; later they ping an idle peer, so
  // one that vanished ends the pending read with an error.
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& response) { response.set(beast::http::field::server, "korvel"); }));
  // A failed handshake arrives in ec rather than as an exception, and the caller sees just false.
  auto [ec] = co_await ws_.async_accept(request, asio::as_tuple(asio::use_awaitable));
  co_return !ec;
}

}  // namespace korvel::script::inspector
