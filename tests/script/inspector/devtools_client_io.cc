// The DevTools client's messages written and read on its WebSocket.
#include <string>

#include "script/inspector/devtools_socket.h"

namespace korvel::script::inspector::test {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

void DevtoolsClient::send(const Json& message) {
  auto& ws = socket_->ws;
  const std::string text = message.dump();
  beast::get_lowest_layer(ws).expires_after(kWait);
  ws.text(true);
  // The buffer only refers to `text`, which must live until the write is done; run() returns after
  // that.
  ws.async_write(asio::buffer(text), [](beast::error_code, std::size_t) {});
  run();
}

Json DevtoolsClient::read() {
  auto& ws = socket_->ws;
  beast::get_lowest_layer(ws).expires_after(kWait);
  beast::flat_buffer buffer;
  bool ok = false;
  ws.async_read(buffer, [&](beast::error_code ec, std::size_t) { ok = !ec; });
  run();
  if (!ok) return nullptr;
  // With exceptions turned off, a message that is not valid JSON gives a discarded value, which
  // is_null() does not report as null.
  return Json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
}

}  // namespace korvel::script::inspector::test
