// The DevTools client's WebSocket: its handshake and its calls (its reads
// and writes are in devtools_client_io.cc, its HTTP requests in
// devtools_http.cc: each is a heap of Beast templates, compiled apart).
#include "script/inspector/devtools_client.h"

#include <utility>

#include "script/inspector/devtools_socket.h"

namespace korvel::script::inspector::test {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

DevtoolsClient::DevtoolsClient() : socket_(std::make_unique<Socket>()) {}
// Defined here, where Socket is a complete type, as the unique_ptr needs to delete it.
DevtoolsClient::~DevtoolsClient() = default;

unsigned DevtoolsClient::connect(const tcp::endpoint& at, const std::string& target, const std::string& host,
                                 std::optional<std::string> origin) {
  auto& ws = socket_->ws;
  beast::get_lowest_layer(ws).expires_after(kWait);
  beast::error_code ec;
  beast::get_lowest_layer(ws).connect(at, ec);
  // Without a TCP connection there is no HTTP status to report, and 0 is not a valid one.
  if (ec) return 0;
  if (origin) {
    // The decorator stays with the stream, so it holds its own copy of the origin.
    ws.set_option(websocket::stream_base::decorator(
        [o = *origin](websocket::request_type& request) { request.set(http::field::origin, o); }));
  }
  websocket::response_type response;
  ws.async_handshake(response, host, target, [](beast::error_code) {});
  run();
  return response.result_int();
}

Json DevtoolsClient::call(const std::string& method, Json params) {
  const int id = next_id_++;
  send({{"id", id}, {"method", method}, {"params", std::move(params)}});
  for (;;) {
    Json message = read();
    if (message.is_null()) return nullptr;
    // Checks with contains() first, because operator[] would add a null "id" to a notification
    // about to be kept.
    if (message.contains("id") && message["id"] == id) return message;
    events.push_back(std::move(message));
  }
}

Json DevtoolsClient::wait_for(const std::string& method) {
  for (auto it = events.begin(); it != events.end(); ++it) {
    if ((*it)["method"] == method) {
      // Moved out before erase() destroys the element. Erasing it lets a second wait for the same
      // method find the next one.
      Json found = std::move(*it);
      events.erase(it);
      return found;
    }
  }
  for (;;) {
    Json message = read();
    if (message.is_null()) return nullptr;
    if (message.value("method", "") == method) return message;
    events.push_back(std::move(message));
  }
}

// Drops the TCP connection without a WebSocket closing handshake; an error from the shutdown is
// ignored.
void DevtoolsClient::close() {
  auto& ws = socket_->ws;
  beast::error_code ec;
  beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ec);
  beast::get_lowest_layer(ws).close();
}

void DevtoolsClient::run() {
  // An io_context that has run out of work stays stopped, and run() would return at once without
  // this restart.
  socket_->io.restart();
  socket_->io.run();
}

}  // namespace korvel::script::inspector::test
