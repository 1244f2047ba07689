#pragma once

// The DevTools client's WebSocket, shared by the files that drive it.

#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "script/inspector/devtools_client.h"

namespace korvel::script::inspector::test {

struct DevtoolsClient::Socket {
  boost::asio::io_context io;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws{io};
};

}  // namespace korvel::script::inspector::test
