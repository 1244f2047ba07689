#pragma once

// A session's link to its game server: one plain TCP connection at a time,
// run by a connection task on the executor it is given. The task reads the
// socket, runs every chunk through the telnet layer and the text processor,
// and posts what it finds as runtime actions; the runtime writes commands and
// GMCP frames back through `write_frame`.
//
// Threads: `Connection` is used on one thread (the session's runtime
// thread); its tasks run on the given executor, which may be another
// thread's (a session gives them a network thread of their own), and reach
// the runtime only through its action queue. `write_frame` and the
// server-echo flag may be used from anywhere.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "base/error.h"
#include "core/session/action_sender.h"
#include "core/session/line_scan.h"
#include "core/session/log_handover.h"
#include "core/session/read_backlog.h"
#include "core/telnet/outbound_frame.h"
#include "core/telnet/text_processor.h"

namespace korvel::telnet {

namespace detail {
struct ShutdownSignal;
struct WriterSlot;
struct ServerEcho;
}  // namespace detail

class Connection {
 public:
  // The login hook: run each time the server seems ready to read the next
  // line of the on-connect text, until it answers that it is done. The
  // server seems ready once it has shown something since the connection
  // opened (or since the hook last ran) and then gone quiet: a moment after
  // a prompt (a line without its end, or a prompt mark), longer after whole
  // lines only. Before the first line that wait is longer than a server
  // takes to detect the client after printing a line, since such servers
  // drop what arrives meanwhile. At the latest, the hook runs a few seconds
  // after the connection opened or after its last step, marked as the last
  // chance: it must then send or give up, not wait again.
  struct LoginMoment {
    bool server_hides_echo = false;  // telnet ECHO taken over, as at a password prompt
    bool last_chance = false;
  };
  enum class LoginStep {
    NotYet,  // the next line waits for another moment; nothing was sent
    More,    // a line went (or the hook still waits for the server's echo)
    Done,
  };
  using OnConnect = std::move_only_function<LoginStep(const LoginMoment&)>;
  static constexpr std::chrono::milliseconds kOnConnectQuiet{300};
  static constexpr std::chrono::milliseconds kOnConnectSettle{1000};
  static constexpr std::chrono::milliseconds kOnConnectFirstSettle{2400};
  static constexpr std::chrono::milliseconds kOnConnectLimit{5000};

  // Server text goes through the escape-sequence processor. With a backlog,
  // the socket is not read while the runtime is too far behind; with a
  // scan-ahead cell, complete lines are scanned for the triggers as they
  // are made; with a log handover, each line posted is told to it.
  Connection(boost::asio::any_io_executor executor, session::ActionSender runtime,
             std::shared_ptr<const std::atomic<bool>> raw_capture,
             std::shared_ptr<session::ReadBacklog> backlog = nullptr,
             std::shared_ptr<const session::ScanAhead> scan_ahead = nullptr,
             std::shared_ptr<session::LogHandover> log_handover = nullptr);
  // Ends a running task as a disconnect by the user.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Stores the hook for the next connection; one stored earlier and not yet
  // used is dropped unrun.
  void on_connect(OnConnect callback);

  // Starts a connection task to host:port and returns at once. A task of an
  // earlier call is signalled to end first; writes go to the new task only.
  void connect(const std::string& host, std::uint16_t port, std::optional<std::filesystem::path> raw_log);

  // Ends the current task as a disconnect by the user; nothing happens when
  // there is none.
  void disconnect();

  // Queues a frame for the current connection without blocking. Errors:
  // "Socket no longer exists" (no live connection), "Socket tx is not
  // upgradeable" (the connection is ending).
  [[nodiscard]] Status write_frame(OutboundFrame frame);
  // Queues a frame like `write_frame` but leaves it waiting until the next
  // `flush_frames` (or `write_frame`): a burst of frames then costs the
  // connection one wake-up and one write.
  [[nodiscard]] Status queue_frame(OutboundFrame frame);
  void flush_frames();

  // True while the server has taken over echoing (telnet ECHO), as at a
  // password prompt: what the user types must then not be shown or kept.
  std::shared_ptr<const std::atomic<bool>> server_echoes() const;

 private:
  [[nodiscard]] Status push_frame(OutboundFrame frame, bool wake);

  boost::asio::any_io_executor executor_;
  session::ActionSender runtime_;
  std::shared_ptr<const std::atomic<bool>> raw_capture_;
  std::shared_ptr<session::ReadBacklog> backlog_;
  std::shared_ptr<const session::ScanAhead> scan_ahead_;
  std::shared_ptr<session::LogHandover> log_handover_;
  std::shared_ptr<detail::ShutdownSignal> shutdown_;
  std::shared_ptr<detail::WriterSlot> writer_slot_;
  std::shared_ptr<detail::ServerEcho> server_echo_;
  std::optional<OnConnect> on_connect_;
};

}  // namespace korvel::telnet
