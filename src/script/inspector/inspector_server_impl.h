#pragma once

// The endpoint's network thread, in three units by what they speak: the
// listener (inspector_server.cc), HTTP requests and the target list
// (inspector_http.cc) and the debugger's WebSocket (inspector_websocket.cc).
// Everything here runs on the network thread unless it says otherwise.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "script/inspector/inbox.h"
#include "script/inspector/inspector_server.h"

namespace korvel::script::inspector {

// Lets links post onto the network thread only while it exists.
struct Poster {
  std::mutex mutex;
  boost::asio::io_context* io = nullptr;
};

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;

struct InspectorServer::Impl {
  boost::asio::io_context io{1};
  boost::asio::ip::tcp::acceptor acceptor{io};
  boost::asio::ip::tcp::endpoint bound;
  InspectorTarget target;
  std::string token;
  std::shared_ptr<Inbox> inbox;
  std::shared_ptr<Poster> poster = std::make_shared<Poster>();
  std::uint64_t next_connection = 1;
  std::size_t connections = 0;
  // Connections closed at the cap since it was last reached, for the log.
  std::uint64_t refused_at_cap = 0;
  // Another user's connections refused since the log last said so, and when
  // it may say so again.
  std::uint64_t refused_from_others = 0;
  std::chrono::steady_clock::time_point next_refusal_line{};
  std::thread thread;

  boost::asio::awaitable<void> accept_loop();
};

// Answers one connection's HTTP requests until it closes, or hands it to
// the WebSocket when it asks for the target's.
boost::asio::awaitable<void> serve_http(InspectorServer::Impl& server, boost::beast::tcp_stream stream);

// Carries the debugger protocol between one front end and the inbox.
boost::asio::awaitable<void> serve_websocket(InspectorServer::Impl& server, boost::beast::tcp_stream stream,
                                             HttpRequest request);

// The bodies of "/json" and "/json/version".
std::string target_list_text(const InspectorServer::Impl& server);
std::string version_text();

}  // namespace korvel::script::inspector
