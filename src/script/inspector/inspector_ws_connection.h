#pragma once

// One front end's WebSocket: the writes queued to it from any thread
// through its link (inspector_ws_connection.cc); reading and the handshake
// are serve_websocket's (inspector_websocket.cc). Network thread only, but
// for the link.

#include <deque>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "script/inspector/inspector_server_impl.h"

namespace korvel::script::inspector {

// Without permessage-deflate: the protocol's messages cross loopback only,
// and leaving it out spares its code.
using WsStream = boost::beast::websocket::stream<boost::beast::tcp_stream, false>;

class WsConnection : public std::enable_shared_from_this<WsConnection> {
 public:
  explicit WsConnection(boost::beast::tcp_stream stream) : ws_(std::move(stream)) {}

  WsStream& ws() { return ws_; }

  // The WebSocket handshake of `request`; false when it failed.
  boost::asio::awaitable<bool> accept(HttpRequest request);
  void queue(std::string message);
  void close();

 private:
  void write_next();

  WsStream ws_;
  std::deque<std::string> outgoing_;
  bool writing_ = false;
  bool closed_ = false;
};

// The way back to a front end, from any thread.
std::shared_ptr<FrontendLink> make_link(std::shared_ptr<Poster> poster, std::weak_ptr<WsConnection> connection);

}  // namespace korvel::script::inspector
