#include "script/inspector/inspector_server.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <nlohmann/json.hpp>
#include <v8.h>

#include "base/log.h"
#include "script/inspector/peer_user.h"
#include "script/inspector/request_guard.h"

namespace korvel::script::inspector {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

const auto kAwait = asio::as_tuple(asio::use_awaitable);
// Front ends send small requests; anything larger is not one of them.
constexpr std::size_t kRequestLimit = 16 * 1024;
// Protocol messages can be large (a source text set into a script), but
// bounded.
constexpr std::size_t kMessageLimit = 16 * 1024 * 1024;
// What one front end may have waiting for the runtime before its connection
// is read no further.
constexpr std::size_t kInboxLimit = 2 * kMessageLimit;
constexpr auto kInboxPoll = std::chrono::milliseconds(10);
constexpr auto kRequestTimeout = std::chrono::seconds(30);
// A debugger and a page or two listing the target: connections beyond are
// closed at once, so idle ones cannot use up the program's descriptors.
constexpr std::size_t kMaxConnections = 6;
// After a failed accept (out of descriptors, say) the listener waits before
// trying again instead of spinning on the connection that waits.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_script::inspector");
  return l;
}

// Lets links post onto the network thread only while it exists.
struct Poster {
  std::mutex mutex;
  asio::io_context* io = nullptr;
};

class WsConnection : public std::enable_shared_from_this<WsConnection> {
 public:
  explicit WsConnection(beast::tcp_stream stream) : ws_(std::move(stream)) {}

  websocket::stream<beast::tcp_stream>& ws() { return ws_; }

  // Network thread only.
  void queue(std::string message) {
    if (closed_) return;
    outgoing_.push_back(std::move(message));
    if (!writing_) write_next();
  }
  void close() {
    closed_ = true;
    beast::error_code ec;
    ws_.next_layer().socket().shutdown(tcp::socket::shutdown_both, ec);
  }

 private:
  void write_next() {
    if (outgoing_.empty() || closed_) {
      writing_ = false;
      return;
    }
    writing_ = true;
    ws_.text(true);
    ws_.async_write(asio::buffer(outgoing_.front()),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                      self->outgoing_.pop_front();
                      if (ec) {
                        self->closed_ = true;
                        self->writing_ = false;
                        return;
                      }
                      self->write_next();
                    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  std::deque<std::string> outgoing_;
  bool writing_ = false;
  bool closed_ = false;
};

class Link final : public FrontendLink {
 public:
  Link(std::shared_ptr<Poster> poster, std::weak_ptr<WsConnection> connection)
      : poster_(std::move(poster)), connection_(std::move(connection)) {}
  void send(std::string message) override {
    std::lock_guard lock(poster_->mutex);
    if (poster_->io == nullptr) return;
    asio::post(*poster_->io, [connection = connection_, message = std::move(message)]() mutable {
      if (auto live = connection.lock()) live->queue(std::move(message));
    });
  }

 private:
  std::shared_ptr<Poster> poster_;
  std::weak_ptr<WsConnection> connection_;
};

// Every Host header names the loopback interface (there is at least one),
// and every Origin header is allowed: a request carrying a second, foreign
// one is refused whichever of them a front end would read.
bool from_loopback_page(const http::request<http::string_body>& request) {
  bool any_host = false;
  for (auto [it, end] = request.equal_range(http::field::host); it != end; ++it) {
    any_host = true;
    if (!is_loopback_host(std::string_view(it->value().data(), it->value().size()))) return false;
  }
  if (!any_host) return false;
  for (auto [it, end] = request.equal_range(http::field::origin); it != end; ++it) {
    if (!is_allowed_origin(std::string_view(it->value().data(), it->value().size()))) return false;
  }
  return true;
}

// Whether a connection just accepted was opened by a process of the
// program's own user.
bool from_own_user(const tcp::socket& socket) {
  beast::error_code ec;
  const auto local = socket.local_endpoint(ec);
  if (ec) return false;
  const auto remote = socket.remote_endpoint(ec);
  if (ec) return false;
  const auto uid = loopback_peer_uid(local, remote);
  return uid && *uid == ::geteuid();
}

}  // namespace

struct InspectorServer::Impl {
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  tcp::endpoint bound;
  InspectorTarget target;
  std::string token;
  std::shared_ptr<Inbox> inbox;
  std::shared_ptr<Poster> poster = std::make_shared<Poster>();
  std::uint64_t next_connection = 1;
  std::size_t connections = 0;  // network thread only
  std::thread thread;

  std::string authority() const { return fmt::format("127.0.0.1:{}", bound.port()); }

  std::string target_list() const {
    const std::string ws = authority() + "/" + token;
    nlohmann::ordered_json entry = {
        {"description", "korvel"},
        {"devtoolsFrontendUrl", "devtools://devtools/bundled/js_app.html?experiments=true&v8only=true&ws=" + ws},
        {"devtoolsFrontendUrlCompat",
         "devtools://devtools/bundled/inspector.html?experiments=true&v8only=true&ws=" + ws},
        {"id", token},
        {"title", target.title},
        {"type", "node"},
        {"url", target.url},
        {"webSocketDebuggerUrl", "ws://" + ws},
    };
    return nlohmann::ordered_json::array({entry}).dump(2);
  }

  std::string version() const {
    nlohmann::ordered_json v = {{"Browser", "korvel"}, {"Protocol-Version", "1.3"}, {"V8-Version", v8::V8::GetVersion()}};
    return v.dump(2);
  }

  asio::awaitable<void> accept_loop() {
    asio::steady_timer backoff(io);
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(kAwait);
      if (ec) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
        backoff.expires_after(kAcceptBackoff);
        co_await backoff.async_wait(kAwait);
        continue;
      }
      // Refused before anything is read or answered.
      if (!from_own_user(socket)) {
        log()->warn("Refused a script inspector connection from another user");
        continue;
      }
      if (connections >= kMaxConnections) {
        log()->debug("Refused a script inspector connection: {} are open", connections);
        continue;
      }
      ++connections;
      asio::co_spawn(io, serve(beast::tcp_stream(std::move(socket))), [this](std::exception_ptr) { --connections; });
    }
  }

  static http::response<http::string_body> answer(const http::request<http::string_body>& request, http::status status,
                                                  std::string body, std::string_view type) {
    http::response<http::string_body> response{status, request.version()};
    response.set(http::field::server, "korvel");
    response.set(http::field::content_type, type);
    response.set(http::field::cache_control, "no-cache");
    response.keep_alive(request.keep_alive());
    response.body() = std::move(body);
    response.prepare_payload();
    return response;
  }

  asio::awaitable<void> serve(beast::tcp_stream stream) {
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
        auto refusal = answer(request, http::status::forbidden, "Forbidden\n", "text/plain; charset=UTF-8");
        refusal.keep_alive(false);
        co_await http::async_write(stream, refusal, kAwait);
        co_return;
      }

      std::string_view path(request.target().data(), request.target().size());
      path = path.substr(0, path.find('?'));
      if (websocket::is_upgrade(request)) {
        if (path != "/" + token) {
          auto missing = answer(request, http::status::not_found, "No such debugger target\n", "text/plain; charset=UTF-8");
          missing.keep_alive(false);
          co_await http::async_write(stream, missing, kAwait);
          co_return;
        }
        stream.expires_never();
        co_await run_websocket(std::move(stream), std::move(request));
        co_return;
      }

      http::response<http::string_body> response;
      if (request.method() != http::verb::get) {
        response = answer(request, http::status::method_not_allowed, "Method not allowed\n", "text/plain; charset=UTF-8");
      } else if (path == "/json" || path == "/json/list" || path == "/json/" || path == "/json/list/") {
        response = answer(request, http::status::ok, target_list(), "application/json; charset=UTF-8");
      } else if (path == "/json/version" || path == "/json/version/") {
        response = answer(request, http::status::ok, version(), "application/json; charset=UTF-8");
      } else {
        response = answer(request, http::status::not_found, "Not found\n", "text/plain; charset=UTF-8");
      }
      const bool keep = response.keep_alive();
      auto [wec, written] = co_await http::async_write(stream, response, kAwait);
      if (wec || !keep) co_return;
    }
  }

  asio::awaitable<void> run_websocket(beast::tcp_stream stream, http::request<http::string_body> request) {
    auto connection = std::make_shared<WsConnection>(std::move(stream));
    auto& ws = connection->ws();
    ws.read_message_max(kMessageLimit);
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(http::field::server, "korvel"); }));
    auto [ec] = co_await ws.async_accept(request, kAwait);
    if (ec) co_return;

    const std::uint64_t id = next_connection++;
    inbox->post({InspectorEvent::Kind::Connected, id, {}, std::make_shared<Link>(poster, connection)});
    beast::flat_buffer buffer;
    asio::steady_timer behind(io);
    for (;;) {
      while (inbox->pending_bytes(id) > kInboxLimit) {
        behind.expires_after(kInboxPoll);
        co_await behind.async_wait(kAwait);
      }
      auto [rec, n] = co_await ws.async_read(buffer, kAwait);
      if (rec) break;
      inbox->post({InspectorEvent::Kind::Message, id, beast::buffers_to_string(buffer.data()), nullptr});
      buffer.consume(buffer.size());
    }
    connection->close();
    inbox->post({InspectorEvent::Kind::Disconnected, id, {}, nullptr});
  }
};

InspectorServer::InspectorServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<InspectorServer>> InspectorServer::start(tcp::endpoint address, InspectorTarget target,
                                                                std::shared_ptr<Inbox> inbox) {
  auto impl = std::make_unique<Impl>();
  beast::error_code ec;
  impl->acceptor.open(address.protocol(), ec);
  if (!ec) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(address, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(error_from_code(ec));
  impl->bound = impl->acceptor.local_endpoint();
  impl->target = std::move(target);
  impl->token = boost::uuids::to_string(boost::uuids::random_generator()());
  impl->inbox = std::move(inbox);
  impl->poster->io = &impl->io;
  auto* self = impl.get();
  asio::co_spawn(self->io, self->accept_loop(), asio::detached);
  self->thread = std::thread([self] { self->io.run(); });
  return std::unique_ptr<InspectorServer>(new InspectorServer(std::move(impl)));
}

InspectorServer::~InspectorServer() {
  {
    std::lock_guard lock(impl_->poster->mutex);
    impl_->poster->io = nullptr;
  }
  // The connections' coroutines are not resumed again; destroying the
  // io_context with them closes their sockets.
  impl_->io.stop();
  impl_->thread.join();
}

tcp::endpoint InspectorServer::address() const { return impl_->bound; }

}  // namespace korvel::script::inspector
