/*
 * Plays a fixed list of steps against the one client that connects to a loopback port, and offers
 * a port that refuses connections. The script runs as a detached coroutine over a shared state,
 * which the server object reads, wakes and finally stops. That state has no lock, so the server's
 * methods must not run at the same time as the executor's handlers.
 */
#include "support/scripted_telnet_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace korvel::test {

namespace asio = boost::asio;
using asio::ip::tcp;

// Shared between the server object and the script's coroutine, so a script still suspended when
// the server is destroyed resumes on live memory. Binding to port 0 lets the system choose, and
// the port is known before any client is accepted. The timer's expiry is the largest time point,
// so in practice only a cancel ends a wait on it.
struct ScriptedTelnetServer::State : std::enable_shared_from_this<State> {
  explicit State(asio::any_io_executor ex)
      : acceptor(ex, tcp::endpoint(asio::ip::address_v4::loopback(), 0)),
        port(acceptor.local_endpoint().port()),
        socket(ex),
        batch_timer(ex, asio::steady_timer::time_point::max()) {}

  asio::awaitable<void> run(std::vector<Step> script) {
    auto self = shared_from_this();
    auto [accept_ec] = co_await acceptor.async_accept(socket, asio::as_tuple(asio::use_awaitable));
    boost::system::error_code ignored;
    // One client per script: later connection attempts find no listener.
    acceptor.close(ignored);
    if (accept_ec) {
      failure = "accept failed: " + accept_ec.message();
      co_return;
    }
    socket.set_option(tcp::no_delay(true), ignored);
    // A step that gives false ends the script with `finished` still false; `failure` has text only
    // if an accept, write or read went wrong.
    for (const auto& step : script) {
      if (!co_await play(step)) co_return;
    }
    finished = true;
  }

  asio::awaitable<bool> play(const Step& step) {
    switch (step.kind) {
      case Step::Kind::Send: {
        auto [ec, n] = co_await asio::async_write(socket, asio::buffer(step.bytes), asio::as_tuple(asio::use_awaitable));
        if (ec) failure = "write failed: " + ec.message();
        co_return !ec;
      }
      case Step::Kind::AwaitReadBatches:
        // The count runs over the whole connection and is not reset by a step: after a step
        // waiting for 1, a step waiting for 3 needs two more batches. Each notify wakes the wait,
        // hence the loop.
        while (read_batches < step.count) {
          co_await batch_timer.async_wait(asio::as_tuple(asio::use_awaitable));
          if (stopped) co_return false;
        }
        co_return true;
      case Step::Kind::Receive: {
        std::string buffer(step.count, '\0');
        auto [ec, n] = co_await asio::async_read(socket, asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
        // On an early end, the n bytes that did arrive are kept as well.
        received.append(buffer, 0, n);
        if (ec) failure = "read failed: " + ec.message();
        co_return !ec;
      }
      case Step::Kind::Close: {
        boost::system::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
        co_return true;
      }
      case Step::Kind::Pause: {
        asio::steady_timer timer(socket.get_executor(), std::chrono::milliseconds(step.count));
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        co_return !stopped;
      }
      case Step::Kind::Discard: {
        boost::system::error_code ec;
        // Takes only what has already arrived, without waiting, and does not add it to `received`.
        std::string buffer(socket.available(ec), '\0');
        if (!buffer.empty()) socket.receive(asio::buffer(buffer), 0, ec);
        co_return true;
      }
      case Step::Kind::Reset: {
        boost::system::error_code ignored;
        // Lingering for zero seconds makes close send a reset instead of an orderly end, so it
        // must be set before the close.
        socket.set_option(asio::socket_base::linger(true, 0), ignored);
        socket.close(ignored);
        co_return true;
      }
      case Step::Kind::AwaitClientClose:
        for (;;) {
          char buffer[4096];
          auto [ec, n] = co_await socket.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
          received.append(buffer, n);
          // Any read error, end of stream included, counts as the client's close and is not
          // recorded as a failure.
          if (ec) co_return true;
        }
    }
    co_return false;
  }

  tcp::acceptor acceptor;
  std::uint16_t port;
  tcp::socket socket;
  asio::steady_timer batch_timer;
  std::size_t read_batches = 0;
  std::string received;
  std::string failure;
  bool finished = false;
  bool stopped = false;
};

ScriptedTelnetServer::ScriptedTelnetServer(asio::any_io_executor executor, std::vector<Step> script)
    : state_(std::make_shared<State>(executor)) {
  asio::co_spawn(executor, state_->run(std::move(script)), asio::detached);
}

ScriptedTelnetServer::~ScriptedTelnetServer() {
  // Set before the cancel, so a resumed wait finds it and ends the script instead of waiting
  // again.
  state_->stopped = true;
  boost::system::error_code ignored;
  state_->acceptor.close(ignored);
  state_->socket.close(ignored);
  state_->batch_timer.cancel();
}

std::uint16_t ScriptedTelnetServer::port() const { return state_->port; }

void ScriptedTelnetServer::notify_read_batch() {
  // The count remembers a batch that comes while no step is waiting; the cancel then has nothing
  // to wake.
  ++state_->read_batches;
  state_->batch_timer.cancel();
}

const std::string& ScriptedTelnetServer::received() const { return state_->received; }

// Adds the unread bytes to those the script took: with "abcde" sent and 3 received, this gives
// "abcde" while received() stays "abc". Checking `available` first keeps the blocking receive from
// waiting.
std::string ScriptedTelnetServer::sent_by_client() const {
  std::string all = state_->received;
  boost::system::error_code ec;
  if (!state_->socket.is_open()) return all;
  const auto available = state_->socket.available(ec);
  if (ec || available == 0) return all;
  std::string pending(available, '\0');
  // Peek, so the script's own reads still see these bytes.
  const auto n = state_->socket.receive(asio::buffer(pending), tcp::socket::message_peek, ec);
  if (!ec) all.append(pending, 0, n);
  return all;
}

bool ScriptedTelnetServer::finished() const { return state_->finished; }

const std::string& ScriptedTelnetServer::failure() const { return state_->failure; }

// Binds a port the system picks but never listens on it, so connections to it are refused. Holding
// the descriptor until destruction keeps the port from being handed to another socket meanwhile.
ClosedPort::ClosedPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port_ = ntohs(address.sin_port);
  }
}

ClosedPort::~ClosedPort() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace korvel::test
