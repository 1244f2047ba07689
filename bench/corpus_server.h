#pragma once

// A game server on 127.0.0.1 for the whole-session benchmarks: it accepts one
// client and floods it with the generated corpus (repeated up to a line
// count, then a last line the client waits for) as fast as the socket takes
// it. Writes are cut at a fixed size wherever it falls, so lines are split
// across reads as a real server's are. Extra bytes (out-of-band messages)
// may go ahead of given lines of the flood. It hangs up when told to (once the
// client has shown the last line) and waits for the client to go.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "game_corpus.h"

namespace bench {

class CorpusServer {
 public:
  using Clock = std::chrono::steady_clock;
  // Not a multiple of anything a line or a read is made of.
  static constexpr std::size_t kWriteSize = 32 * 1024 - 37;

  // Bytes that go out ahead of line `at` of the flood; sorted by `at`.
  struct Insert {
    std::size_t at = 0;
    std::string bytes;
  };

  CorpusServer(const std::vector<CorpusLine>& corpus, std::size_t lines, std::string_view last_line,
               std::vector<Insert> inserts = {})
      : corpus_(corpus),
        lines_(lines),
        last_line_(last_line),
        inserts_(std::move(inserts)),
        acceptor_(io_, {boost::asio::ip::address_v4::loopback(), 0}),
        thread_([this] { serve(); }) {}
  ~CorpusServer() {
    hang_up();
    join();
  }
  CorpusServer(const CorpusServer&) = delete;
  CorpusServer& operator=(const CorpusServer&) = delete;

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  // When the first byte went out; read it once the client has shown the
  // last line.
  Clock::time_point first_byte() const { return Clock::time_point(Clock::duration(first_byte_.load())); }
  void hang_up() { hang_up_ = true; }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  void serve() {
    namespace asio = boost::asio;
    asio::ip::tcp::socket socket(io_);
    acceptor_.accept(socket);
    first_byte_ = Clock::now().time_since_epoch().count();
    // Built as it goes out, so the process's memory is the session's.
    std::string pending;
    boost::system::error_code ec;
    auto insert = inserts_.begin();
    for (std::size_t at = 0; at <= lines_ && !ec;) {
      while (pending.size() < kWriteSize && at <= lines_) {
        for (; insert != inserts_.end() && insert->at <= at; ++insert) pending += insert->bytes;
        pending += at < lines_ ? std::string_view(corpus_[at % corpus_.size()].wire) : last_line_;
        pending += "\r\n";
        ++at;
      }
      const std::size_t size = at > lines_ ? pending.size() : kWriteSize;
      asio::write(socket, asio::buffer(pending.data(), size), ec);
      pending.erase(0, size);
    }
    while (!hang_up_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    boost::system::error_code ignored;
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    char sink[4096];
    while (socket.read_some(asio::buffer(sink), ignored) > 0) {
    }
  }

  const std::vector<CorpusLine>& corpus_;
  std::size_t lines_;
  std::string last_line_;
  std::vector<Insert> inserts_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::atomic<Clock::rep> first_byte_{0};
  std::atomic<bool> hang_up_{false};
  std::thread thread_;
};

}  // namespace bench
