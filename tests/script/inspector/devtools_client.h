#pragma once

// A DevTools front end as far as the inspector tests need one: plain HTTP
// GETs and a WebSocket speaking the debugger protocol, each with the Host
// and Origin headers a test chooses, every wait bounded.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

namespace korvel::script::inspector::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Json = nlohmann::json;

inline constexpr auto kWait = std::chrono::seconds(10);

struct HttpAnswer {
  unsigned status = 0;
  std::string body;
};

inline HttpAnswer http_get(const tcp::endpoint& at, const std::string& target, const std::string& host,
                           std::optional<std::string> origin = std::nullopt) {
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

class DevtoolsClient {
 public:
  // The handshake's HTTP status: 101 when the WebSocket is open.
  unsigned connect(const tcp::endpoint& at, const std::string& target, const std::string& host,
                   std::optional<std::string> origin = std::nullopt) {
    beast::get_lowest_layer(ws_).expires_after(kWait);
    beast::error_code ec;
    beast::get_lowest_layer(ws_).connect(at, ec);
    if (ec) return 0;
    if (origin) {
      ws_.set_option(websocket::stream_base::decorator(
          [o = *origin](websocket::request_type& request) { request.set(http::field::origin, o); }));
    }
    websocket::response_type response;
    ws_.async_handshake(response, host, target, [](beast::error_code) {});
    run();
    return response.result_int();
  }

  void send(const Json& message) {
    const std::string text = message.dump();
    beast::get_lowest_layer(ws_).expires_after(kWait);
    ws_.text(true);
    ws_.async_write(asio::buffer(text), [](beast::error_code, std::size_t) {});
    run();
  }

  // The next message, or null once the wait runs out or the socket closes.
  Json read() {
    beast::get_lowest_layer(ws_).expires_after(kWait);
    beast::flat_buffer buffer;
    bool ok = false;
    ws_.async_read(buffer, [&](beast::error_code ec, std::size_t) { ok = !ec; });
    run();
    if (!ok) return nullptr;
    return Json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
  }

  // Sends a command and returns its response; notifications that come
  // first are kept in `events`.
  Json call(const std::string& method, Json params = Json::object()) {
    const int id = next_id_++;
    send({{"id", id}, {"method", method}, {"params", std::move(params)}});
    for (;;) {
      Json message = read();
      if (message.is_null()) return nullptr;
      if (message.contains("id") && message["id"] == id) return message;
      events.push_back(std::move(message));
    }
  }

  // The first notification named `method`, from those kept or those to come.
  Json wait_for(const std::string& method) {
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

  void close() {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).close();
  }

  std::vector<Json> events;

 private:
  void run() {
    io_.restart();
    io_.run();
  }

  asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_{io_};
  int next_id_ = 1;
};

}  // namespace korvel::script::inspector::test
