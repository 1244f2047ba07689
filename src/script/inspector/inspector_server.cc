#include "script/inspector/inspector_server.h"

#include <chrono>

#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "base/close_on_exec.h"
#include "base/log.h"
#include "script/inspector/inspector_server_impl.h"
#include "script/inspector/peer_user.h"

namespace korvel::script::inspector {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

const auto kAwait = asio::as_tuple(asio::use_awaitable);
// A debugger and a page or two listing the target: connections beyond are
// closed at once, so idle ones cannot use up the program's descriptors.
constexpr std::size_t kMaxConnections = 6;
// After a failed accept (out of descriptors, say) the listener waits before
// trying again instead of spinning on the connection that waits.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);
// Another user knocking again and again is told in the log once a minute at
// most, with the count: one line each would let them fill the program's log
// up to its cap and cut off what comes after.
constexpr auto kRefusalLineEvery = std::chrono::minutes(1);

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_script::inspector");
  return l;
}

// Whether a connection just accepted was opened by a process of the
// program's own user.
bool from_own_user(const tcp::socket& socket) {
  boost::system::error_code ec;
  const auto local = socket.local_endpoint(ec);
  if (ec) return false;
  const auto remote = socket.remote_endpoint(ec);
  if (ec) return false;
  const auto uid = loopback_peer_uid(local, remote);
  return uid && *uid == ::geteuid();
}

}  // namespace

asio::awaitable<void> InspectorServer::Impl::accept_loop() {
  asio::steady_timer backoff(io);
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(kAwait);
    if (!ec) set_close_on_exec(socket.native_handle());
    if (ec) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      backoff.expires_after(kAcceptBackoff);
      co_await backoff.async_wait(kAwait);
      continue;
    }
    // At the cap a connection is closed before anything is asked about it:
    // a flood of attempts costs an accept and a close each, nothing more.
    if (connections >= kMaxConnections) {
      if (refused_at_cap++ == 0) log()->debug("Refusing script inspector connections: {} are open", connections);
      continue;
    }
    // Refused before anything is read or answered.
    if (!from_own_user(socket)) {
      ++refused_from_others;
      const auto now = std::chrono::steady_clock::now();
      if (now >= next_refusal_line) {
        if (refused_from_others == 1) {
          log()->warn("Refused a script inspector connection from another user");
        } else {
          log()->warn("Refused {} script inspector connections from another user", refused_from_others);
        }
        refused_from_others = 0;
        next_refusal_line = now + kRefusalLineEvery;
      }
      continue;
    }
    ++connections;
    asio::co_spawn(io, serve_http(*this, boost::beast::tcp_stream(std::move(socket))), [this](std::exception_ptr) {
      --connections;
      if (refused_at_cap != 0) log()->debug("Refused {} script inspector connections at the cap", refused_at_cap);
      refused_at_cap = 0;
    });
  }
}

InspectorServer::InspectorServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<InspectorServer>> InspectorServer::start(tcp::endpoint address, InspectorTarget target,
                                                                std::shared_ptr<Inbox> inbox, std::string token) {
  auto impl = std::make_unique<Impl>();
  boost::system::error_code ec;
  impl->acceptor.open(address.protocol(), ec);
  if (!ec) set_close_on_exec(impl->acceptor.native_handle());
  if (!ec) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(address, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(error_from_code(ec));
  impl->bound = impl->acceptor.local_endpoint();
  impl->target = std::move(target);
  impl->token = token.empty() ? boost::uuids::to_string(boost::uuids::random_generator()()) : std::move(token);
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

const std::string& InspectorServer::token() const { return impl_->token; }

}  // namespace korvel::script::inspector
