/*
 * Carries one front end from handshake to disconnect: once the handshake succeeds it posts
 * Connected with the link for replies, then one Message for each WebSocket message read, and
 * finally Disconnected, all under the same id. Replies do not pass through this loop; they come in
 * through the link and WsConnection writes them. Reading waits while the inbox holds too much for
 * this id, which holds the sender back too.
 */
#include <chrono>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "script/inspector/inspector_ws_connection.h"

namespace korvel::script::inspector {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;

// Errors come back as values instead of exceptions, so a failed read still reaches the
// Disconnected post.
const auto kAwait = asio::as_tuple(asio::use_awaitable);
// Protocol messages can be large (a source text set into a script), but
// bounded.
constexpr std::size_t kMessageLimit = 16 * 1024 * 1024;
// What one front end may have waiting for the runtime before its connection
// is read no further.
constexpr std::size_t kInboxLimit = 2 * kMessageLimit;
constexpr auto kInboxPoll = std::chrono::milliseconds(10);

}  // namespace

asio::awaitable<void> serve_websocket(InspectorServer::Impl& server, beast::tcp_stream stream, HttpRequest request) {
  auto connection = std::make_shared<WsConnection>(std::move(stream));
  auto& ws = connection->ws();
  ws.read_message_max(kMessageLimit);
  if (!co_await connection->accept(std::move(request))) co_return;

  const std::uint64_t id = server.next_connection++;
  server.inbox->post({InspectorEvent::Kind::Connected, id, {}, make_link(server.poster, connection)});
  beast::flat_buffer buffer;
  asio::steady_timer behind(server.io);
  for (;;) {
    // Checked before a read, so one more message of up to 16 MiB can land on top of the 32 MiB.
    while (server.inbox->pending_bytes(id) > kInboxLimit) {
      behind.expires_after(kInboxPoll);
      co_await behind.async_wait(kAwait);
    }
    auto [rec, n] = co_await ws.async_read(buffer, kAwait);
    if (rec) break;
    server.inbox->post({InspectorEvent::Kind::Message, id, beast::buffers_to_string(buffer.data()), nullptr});
    buffer.consume(buffer.size());
  }
  connection->close();
  server.inbox->post({InspectorEvent::Kind::Disconnected, id, {}, nullptr});
}

}  // namespace korvel::script::inspector
