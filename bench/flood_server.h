#pragma once

// A game server on 127.0.0.1 for the display benchmarks: it accepts one
// client, floods it with coloured combat lines (or with the lines of a
// generated game corpus, repeated) in 64 KiB writes, closes its sending
// side and waits for the client to go.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

namespace korvel::bench {

class FloodServer {
 public:
  using Clock = std::chrono::steady_clock;

  // `corpus`: the lines to send in turn instead of the combat lines, as
  // the server sends them (without the line end); it outlives the server.
  explicit FloodServer(std::size_t line_count, const std::vector<std::string>* corpus = nullptr)
      : acceptor_(io_, {boost::asio::ip::address_v4::loopback(), 0}),
        corpus_(corpus),
        thread_([this, line_count] { serve(line_count); }) {}
  ~FloodServer() { join(); }
  FloodServer(const FloodServer&) = delete;
  FloodServer& operator=(const FloodServer&) = delete;

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  // When the first line went out; read it once the client has them all.
  Clock::time_point first_byte() const { return Clock::time_point(Clock::duration(first_byte_.load())); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  void serve(std::size_t line_count) {
    namespace asio = boost::asio;
    asio::ip::tcp::socket socket(io_);
    acceptor_.accept(socket);
    fmt::memory_buffer chunk;
    first_byte_ = Clock::now().time_since_epoch().count();
    for (std::size_t i = 0; i < line_count; ++i) {
      if (corpus_ != nullptr && !corpus_->empty()) {
        const std::string& wire = (*corpus_)[i % corpus_->size()];
        chunk.append(wire.data(), wire.data() + wire.size());
        chunk.append(std::string_view("\r\n"));
      } else {
        fmt::format_to(std::back_inserter(chunk), "\x1b[1;3{}mYou hit the goblin for {} damage.\x1b[0m Room {}\r\n",
                       i % 7 + 1, i % 97, i);
      }
      if (chunk.size() >= 64 * 1024 || i + 1 == line_count) {
        boost::system::error_code ec;
        asio::write(socket, asio::buffer(chunk.data(), chunk.size()), ec);
        if (ec) break;
        chunk.clear();
      }
    }
    boost::system::error_code ignored;
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    char sink[256];
    while (socket.read_some(asio::buffer(sink), ignored) > 0) {
    }
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  const std::vector<std::string>* corpus_ = nullptr;
  std::atomic<Clock::rep> first_byte_{0};
  std::thread thread_;
};

}  // namespace korvel::bench
