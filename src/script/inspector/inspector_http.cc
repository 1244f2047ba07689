/*
 * Serves one accepted connection as a coroutine: it reads a request, checks its Host and Origin
 * headers, then either answers and loops or hands the stream over to serve_websocket() for good.
 * The header check comes before routing, so it applies to listing requests and upgrades alike. A
 * failed read or write ends the coroutine, and the socket closes with the stream it owns.
 */
#include <chrono>
#include <string_view>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "base/log.h"
#include "script/inspector/inspector_server_impl.h"
#include "script/inspector/request_guard.h"

namespace korvel::script::inspector {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// Makes each awaited operation return its error code as the first tuple element instead of
// throwing, which the error checks below depend on.
const auto kAwait = asio::as_tuple(asio::use_awaitable);
// Front ends send small requests; anything larger is not one of them.
constexpr std::size_t kRequestLimit = 16 * 1024;
// The deadline set before each read also covers the write of its answer, so an idle kept-alive
// connection ends after 30 seconds.
constexpr auto kRequestTimeout = std::chrono::seconds(30);
constexpr std::string_view kPlainText = "text/plain; charset=UTF-8";
constexpr std::string_view kJson = "application/json; charset=UTF-8";

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_script::inspector");
  return l;
}

// Every Host header names the loopback interface (there is at least one),
// and every Origin header is allowed: a request carrying a second, foreign
// one is refused whichever of them a front end would read.
bool from_loopback_page(const HttpRequest& request) {
  bool any_host = false;
  for (auto [it, end] = request.equal_range(http::field::host); it != end; ++it) {
    any_host = true;
    if (!is_loopback_host(std::string_view(it->value().data(), it->value().size()))) return false;
  }
  // A request without a Host header is refused, while one without Origin passes, since the loop
  // below then has nothing to reject.
  if (!any_host) return false;
  for (auto [it, end] = request.equal_range(http::field::origin); it != end; ++it) {
    if (!is_allowed_origin(std::string_view(it->value().data(), it->value().size()))) return false;
  }
  return true;
}

http::response<http::string_body> answer(const HttpRequest& request, http::status status, std::string body,
                                         std::string_view type) {
  http::response<http::string_body> response{status, request.version()};
  response.set(http::field::server, "korvel");
  response.set(http::field::content_type, type);
  response.set(http::field::cache_control, "no-cache");
  response.keep_alive(request.keep_alive());
  response.body() = std::move(body);
  // Derives Content-Length from the body, so it has to follow the body's assignment.
  response.prepare_payload();
  return response;
}

}  // namespace

asio::awaitable<void> serve_http(InspectorServer::Impl& server, beast::tcp_stream stream) {
  // Outlives the loop because a read may take in bytes of the next request, which the next round
  // must find here; a parser is good for one message and is made anew.
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(kRequestLimit);
    parser.body_limit(kRequestLimit);
    stream.expires_after(kRequestTimeout);
    auto [ec, n] = co_await http::async_read(stream, buffer, parser, kAwait);
    if (ec) co_return;
    auto request = parser.release();

    // Checked before anything is answered, the target list included: the
    // list names the token.
    if (!from_loopback_page(request)) {
      log()->warn("Refused a script inspector request from a foreign host or page");
      auto refusal = answer(request, http::status::forbidden, "Forbidden\n", kPlainText);
      refusal.keep_alive(false);
      co_await http::async_write(stream, refusal, kAwait);
      co_return;
    }

    std::string_view path(request.target().data(), request.target().size());
    // Cuts the query: "/json?t=1" becomes "/json", and without a "?" find gives npos, which keeps
    // the whole target.
    path = path.substr(0, path.find('?'));
    // Tested before the listing paths, so an upgrade is matched against the token alone.
    if (beast::websocket::is_upgrade(request)) {
      if (path != "/" + server.token) {
        auto missing = answer(request, http::status::not_found, "No such debugger target\n", kPlainText);
        missing.keep_alive(false);
        co_await http::async_write(stream, missing, kAwait);
        co_return;
      }
      // The request deadline must go, or it would cut off a debugging session 30 seconds after the
      // wait for its request began.
      stream.expires_never();
      co_await serve_websocket(server, std::move(stream), std::move(request));
      co_return;
    }

    http::response<http::string_body> response;
    if (request.method() != http::verb::get) {
      response = answer(request, http::status::method_not_allowed, "Method not allowed\n", kPlainText);
    } else if (path == "/json" || path == "/json/list" || path == "/json/" || path == "/json/list/") {
      response = answer(request, http::status::ok, target_list_text(server), kJson);
    } else if (path == "/json/version" || path == "/json/version/") {
      response = answer(request, http::status::ok, version_text(), kJson);
    } else {
      response = answer(request, http::status::not_found, "Not found\n", kPlainText);
    }
    const bool keep = response.keep_alive();
    auto [wec, written] = co_await http::async_write(stream, response, kAwait);
    if (wec || !keep) co_return;
  }
}

}  // namespace korvel::script::inspector
