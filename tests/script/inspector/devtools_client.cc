#include "script/inspector/devtools_client.h"

#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace korvel::script::inspector::test {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

HttpAnswer http_get(const tcp::endpoint& at, const std::string& target, const std::string& host,
                    std::optional<std::string> origin) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(kWait);
  beast::error_code ec;
  stream.connect(at, ec);
  if (ec) return {};
  http::request<http::empty_body> request{http::verb::get, target, 11};
  request.set(http::field::host, host);
  if (origin) request.set(http::field::origin, *origin);
  HttpAnswer answer;
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::async_write(stream, request, [&](beast::error_code wec, std::size_t) {
    if (wec) return;
    http::async_read(stream, buffer, response, [&](beast::error_code rec, std::size_t) {
      if (rec) return;
      answer.status = response.result_int();
      answer.body = response.body();
    });
  });
  io.run();
  return answer;
}

struct DevtoolsClient::Socket {
  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws{io};
};

DevtoolsClient::DevtoolsClient() : socket_(std::make_unique<Socket>()) {}
DevtoolsClient::~DevtoolsClient() = default;

unsigned DevtoolsClient::connect(const tcp::endpoint& at, const std::string& target, const std::string& host,
                                 std::optional<std::string> origin) {
  auto& ws = socket_->ws;
  beast::get_lowest_layer(ws).expires_after(kWait);
  beast::error_code ec;
  beast::get_lowest_layer(ws).connect(at, ec);
  if (ec) return 0;
  if (origin) {
    ws.set_option(websocket::stream_base::decorator(
        [o = *origin](websocket::request_type& request) { request.set(http::field::origin, o); }));
  }
  websocket::response_type response;
  ws.async_handshake(response, host, target, [](beast::error_code) {});
  run();
  return response.result_int();
}

void DevtoolsClient::send(const Json& message) {
  auto& ws = socket_->ws;
  const std::string text = message.dump();
  beast::get_lowest_layer(ws).expires_after(kWait);
  ws.text(true);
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
  return Json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
}

Json DevtoolsClient::call(const std::string& method, Json params) {
  const int id = next_id_++;
  send({{"id", id}, {"method", method}, {"params", std::move(params)}});
  for (;;) {
    Json message = read();
    if (message.is_null()) return nullptr;
    if (message.contains("id") && message["id"] == id) return message;
    events.push_back(std::move(message));
  }
}

Json DevtoolsClient::wait_for(const std::string& method) {
  for (auto it = events.begin(); it != events.end(); ++it) {
    if ((*it)["method"] == method) {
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

void DevtoolsClient::close() {
  auto& ws = socket_->ws;
  beast::error_code ec;
  beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ec);
  beast::get_lowest_layer(ws).close();
}

void DevtoolsClient::run() {
  socket_->io.restart();
  socket_->io.run();
}

}  // namespace korvel::script::inspector::test
