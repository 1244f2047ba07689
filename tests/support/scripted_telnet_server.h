#pragma once

// A telnet server on 127.0.0.1 for tests: it accepts one client and plays a
// script of steps (send these bytes, wait until the client has processed so
// many reads, read so many bytes, close), recording what the client sent.
// It runs on the executor it is given; run it on the client's single-threaded
// io_context and every observation is deterministic.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

namespace korvel::test {

class ScriptedTelnetServer {
 public:
  struct Step {
    enum class Kind { Send, AwaitReadBatches, Receive, Close, AwaitClientClose, Pause, Discard, Reset };
    Kind kind = Kind::Send;
    std::string bytes;
    std::size_t count = 0;

    // Writes the bytes in one write.
    static Step send(std::string bytes) { return {Kind::Send, std::move(bytes), 0}; }
    // Waits until `notify_read_batch` has been called `total` times in all;
    // sending the next chunk only then keeps chunk boundaries as scripted.
    static Step await_read_batches(std::size_t total) { return {Kind::AwaitReadBatches, {}, total}; }
    // Reads exactly `n` bytes from the client into `received`.
    static Step receive(std::size_t n) { return {Kind::Receive, {}, n}; }
    // Closes the connection (and stops listening).
    static Step close() { return {Kind::Close, {}, 0}; }
    // Reads until the client closes.
    static Step await_client_close() { return {Kind::AwaitClientClose, {}, 0}; }
    // Does nothing for `ms` milliseconds.
    static Step pause(std::size_t ms) { return {Kind::Pause, {}, ms}; }
    // Throws away what the client has sent so far, as a server that is
    // still detecting the client does.
    static Step discard() { return {Kind::Discard, {}, 0}; }
    // Closes the connection with a reset (unread data, or no linger).
    static Step reset() { return {Kind::Reset, {}, 0}; }
  };

  ScriptedTelnetServer(boost::asio::any_io_executor executor, std::vector<Step> script);
  ~ScriptedTelnetServer();
  ScriptedTelnetServer(const ScriptedTelnetServer&) = delete;
  ScriptedTelnetServer& operator=(const ScriptedTelnetServer&) = delete;

  std::uint16_t port() const;

  // The test's runtime calls this for every `ReadBatchEnd` the client posts.
  void notify_read_batch();

  // Bytes read from the client by the steps so far.
  const std::string& received() const;
  // `received` plus what the client has written but no step has read yet:
  // everything the client sent up to this moment.
  std::string sent_by_client() const;
  // True once the script ran to its end.
  bool finished() const;
  // Set when the script stopped early (a read failed, a wait broke).
  const std::string& failure() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A port on 127.0.0.1 where nothing listens. The port stays bound (without
// listening) while the object lives, so no other socket can take it, not
// even the connecting client's own end, which would otherwise connect to
// itself now and then.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace korvel::test
