#include "core/telnet/connection.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <shared_mutex>
#include <tuple>
#include <unistd.h>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "base/close_on_exec.h"
#include "base/fs.h"
#include "base/log.h"
#include "core/telnet/escape_text_processor.h"
#include "core/telnet/telnet_bridge.h"
#include "core/telnet/telnet_machine.h"

namespace korvel::telnet {

namespace asio = boost::asio;
using asio::ip::tcp;
using session::RuntimeAction;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kReadBufferSize = 65'536;

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = korvel::logger("korvel_core::telnet::connection");
  return logger;
}

class ConnectionTask;

}  // namespace

namespace detail {

// The frames the runtime wrote for one connection task. The task holds the
// only strong reference; the writer slot holds a weak one, so the queue lives
// exactly as long as the task.
struct OutboundQueue {
  std::mutex mutex;
  std::deque<OutboundFrame> frames;
  bool closed = false;
  // A wake-up is on its way to the task, which takes every frame with it.
  bool wake_posted = false;
  asio::any_io_executor executor;
  std::weak_ptr<ConnectionTask> task;

  // `wake`: false leaves the frame waiting for a later `flush` (or a later
  // frame that wakes the task).
  bool push(OutboundFrame frame, bool wake);
  void flush();
  void post_wake();
  // Swaps the frames into `out`, emptied first, so neither side's storage
  // is made anew at every turn.
  void take_all(std::deque<OutboundFrame>& out) {
    out.clear();
    std::lock_guard lock(mutex);
    wake_posted = false;
    frames.swap(out);
  }
  void close_and_drop() {
    std::lock_guard lock(mutex);
    closed = true;
    frames.clear();
  }
};

// How `write_frame` reaches the current task. Replaced by a fresh one at
// every `connect`, so frames never reach a later connection.
struct WriterSlot {
  std::shared_mutex mutex;
  std::optional<std::weak_ptr<OutboundQueue>> sender;
};

// One-shot: fired by `disconnect`, a later `connect` or the `Connection`
// going away. The flag is read by the task before each wait; the wake-up is
// posted to the task's executor.
struct ShutdownSignal {
  explicit ShutdownSignal(asio::any_io_executor ex) : executor(std::move(ex)) {}
  void fire();

  asio::any_io_executor executor;
  std::atomic<bool> fired{false};
  std::weak_ptr<ConnectionTask> task;
};

// The server-echo flag, written only by the newest task: an older task that
// is still winding down must not clear what the new server said.
struct ServerEcho {
  std::atomic<bool> echoes{false};
  std::atomic<std::uint64_t> current_task{0};

  void set(std::uint64_t task, bool value) {
    if (current_task.load() == task) echoes.store(value);
  }
};

}  // namespace detail

namespace {

enum class ConnectOutcome { Connected, Failed, Shutdown };
enum class LoopEnd { Continue, UserDisconnect, Lost, RuntimeGone };

class ConnectionTask : public std::enable_shared_from_this<ConnectionTask> {
 public:
  struct Params {
    asio::any_io_executor executor;
    std::string host;
    std::uint16_t port = 0;
    std::optional<std::filesystem::path> raw_log_path;
    session::ActionSender runtime;
    std::shared_ptr<const std::atomic<bool>> raw_capture;
    std::shared_ptr<detail::WriterSlot> writer_slot;
    std::optional<Connection::OnConnect> on_connect;
    std::shared_ptr<detail::ShutdownSignal> shutdown;
    std::shared_ptr<detail::ServerEcho> server_echo;
    std::shared_ptr<session::ReadBacklog> backlog;
    std::shared_ptr<const session::ScanAhead> scan_ahead;
    std::shared_ptr<session::LogHandover> log_handover;
    std::uint64_t task_number = 0;
  };

  explicit ConnectionTask(Params p)
      : executor_(p.executor),
        host_(std::move(p.host)),
        port_(p.port),
        address_(fmt::format("{}:{}", host_, port_)),
        raw_log_path_(std::move(p.raw_log_path)),
        runtime_(std::move(p.runtime)),
        writer_slot_(std::move(p.writer_slot)),
        on_connect_(std::move(p.on_connect)),
        shutdown_(std::move(p.shutdown)),
        server_echo_(std::move(p.server_echo)),
        backlog_(std::move(p.backlog)),
        task_number_(p.task_number),
        text_(make_escape_text_processor(runtime_, p.raw_capture, std::move(p.scan_ahead), std::move(p.log_handover))),
        bridge_(*text_, runtime_,
                [echo = server_echo_, n = task_number_](bool on) { echo->set(n, on); }),
        queue_(std::make_shared<detail::OutboundQueue>()),
        resolver_(executor_),
        socket_(executor_),
        wake_(executor_, asio::steady_timer::time_point::max()),
        buffer_(kReadBufferSize) {
    queue_->executor = executor_;
  }

  static asio::awaitable<void> run(std::shared_ptr<ConnectionTask> self) {
    self->queue_->task = self;
    co_await self->run_steps();
    self->clean_up();
  }

  void wake() { wake_.cancel(); }

  void on_shutdown() {
    if (connecting_) {
      boost::system::error_code ignored;
      resolver_.cancel();
      socket_.close(ignored);
    }
    wake();
  }

 private:
  bool post(RuntimeAction action) {
    if (runtime_gone_) return false;
    if (!session::post_action(runtime_, std::move(action))) runtime_gone_ = true;
    return !runtime_gone_;
  }
  bool echo(std::string text) { return post(RuntimeAction::Echo{session::share_text(std::move(text))}); }

  asio::awaitable<void> run_steps() {
    const auto connecting = fmt::format("Connecting to {}...", address_);
    if (!echo(connecting)) co_return;
    log()->info("{}", connecting);

    const auto outcome = co_await connect_socket();
    if (outcome != ConnectOutcome::Connected) {
      // A superseded or cancelled attempt must not run its callback: it
      // would send the login text through whichever connection is current.
      on_connect_.reset();
      if (outcome == ConnectOutcome::Shutdown) {
        echo("Disconnected.");
      } else if (!echo("Connection failed")) {
        log()->warn("Error notifying runtime of connection failure; ignoring");
      }
      co_return;
    }

    // The slot is filled before "Connected." shows, so a command sent the
    // moment it does goes out rather than failing.
    {
      std::unique_lock lock(writer_slot_->mutex);
      writer_slot_->sender = std::weak_ptr<detail::OutboundQueue>(queue_);
    }
    if (!echo("Connected.")) co_return close_socket();
    boost::system::error_code ec;
    socket_.set_option(tcp::no_delay(true), ec);  // best effort: a slower prompt is no reason to fail
    socket_.non_blocking(true, ec);
    if (ec) {
      log()->warn("Failed to make the socket non-blocking: {}", ec.message());
    }
    log()->info("Connected");
    if (on_connect_) on_connect_limit_ = Clock::now() + Connection::kOnConnectLimit;
    if (!post(RuntimeAction::Connected{})) co_return close_socket();
    open_raw_log();

    arm_read_wait();
    const auto end = co_await loop();
    close_raw_log();
    if (end == LoopEnd::RuntimeGone) co_return close_socket();
    post(RuntimeAction::Disconnected{});
    echo(end == LoopEnd::UserDisconnect ? "Disconnected." : "Connection lost");
    close_socket();
  }

  asio::awaitable<ConnectOutcome> connect_socket() {
    connecting_ = true;
    auto [resolve_ec, endpoints] =
        co_await resolver_.async_resolve(host_, std::to_string(port_), asio::as_tuple(asio::use_awaitable));
    if (shutdown_->fired.load()) co_return finish_connecting(ConnectOutcome::Shutdown);
    if (resolve_ec) co_return finish_connecting(ConnectOutcome::Failed);
    // Each address in turn on a socket of its own, made close-on-exec before
    // it connects, so no program started meanwhile holds the connection.
    boost::system::error_code connect_ec = asio::error::host_not_found;
    for (const auto& entry : endpoints) {
      close_socket();
      socket_.open(entry.endpoint().protocol(), connect_ec);
      if (connect_ec) continue;
      korvel::set_close_on_exec(socket_.native_handle());
      std::tie(connect_ec) = co_await socket_.async_connect(entry.endpoint(), asio::as_tuple(asio::use_awaitable));
      if (shutdown_->fired.load()) co_return finish_connecting(ConnectOutcome::Shutdown);
      if (!connect_ec) break;
    }
    if (shutdown_->fired.load()) co_return finish_connecting(ConnectOutcome::Shutdown);
    if (connect_ec) co_return finish_connecting(ConnectOutcome::Failed);
    co_return finish_connecting(ConnectOutcome::Connected);
  }

  ConnectOutcome finish_connecting(ConnectOutcome outcome) {
    connecting_ = false;
    if (outcome != ConnectOutcome::Connected) close_socket();
    return outcome;
  }

  // Each line of the on-connect text waits for the server to be ready to
  // read it: some servers drop what arrives while they still detect the
  // client, and show their first text only after that.
  void run_on_connect_when_due() {
    if (!on_connect_) return;
    const auto now = Clock::now();
    const bool last_chance = now >= on_connect_limit_;
    if (!last_chance && (!quiet_until_ || now < *quiet_until_)) return;
    quiet_until_.reset();
    const Connection::LoginMoment moment{server_echo_->echoes.load(), last_chance};
    echo_at_login_step_ = moment.server_hides_echo;
    const auto step = (*on_connect_)(moment);
    if (step == Connection::LoginStep::Done) {
      on_connect_.reset();
      return;
    }
    // A hook that waits still hears from the server again at the limit.
    if (step == Connection::LoginStep::More || last_chance) on_connect_limit_ = now + Connection::kOnConnectLimit;
    if (step == Connection::LoginStep::More) login_started_ = true;
  }

  // Every read after the server showed something, negotiation alone too,
  // starts the quiet again; a prompt waiting, or the server taking over or
  // giving back the echo, makes it short.
  void note_for_on_connect(const TextProcessor::Tally& tally) {
    const auto now = Clock::now();
    if (tally.prompt_waiting || server_echo_->echoes.load() != echo_at_login_step_) {
      quiet_until_ = now + Connection::kOnConnectQuiet;
    } else if (tally.text_bytes > 0 || quiet_until_) {
      quiet_until_ = now + (login_started_ ? Connection::kOnConnectSettle : Connection::kOnConnectFirstSettle);
    }
  }

  Clock::time_point next_deadline() const {
    if (!on_connect_) return Clock::time_point::max();
    return quiet_until_ ? std::min(*quiet_until_, on_connect_limit_) : on_connect_limit_;
  }

  // Reading stops while the runtime is too far behind; a release of the
  // backlog brings the task back here.
  void read_again() {
    if (backlog_ && backlog_->pause_if_full([executor = executor_, task = weak_from_this()] {
          asio::post(executor, [task] {
            if (auto t = task.lock()) t->resume_reading();
          });
        }, this)) {
      paused_ = true;
      return;
    }
    arm_read_wait();
  }

 public:
  void resume_reading() {
    resume_ready_ = true;
    wake();
  }

 private:
  asio::awaitable<LoopEnd> loop() {
    for (;;) {
      if (shutdown_->fired.load()) co_return LoopEnd::UserDisconnect;
      run_on_connect_when_due();
      if (paused_ && resume_ready_) {
        paused_ = false;
        resume_ready_ = false;
        arm_read_wait();
      }
      queue_->take_all(frames_);
      if (!frames_.empty()) {
        // Everything written since the last turn goes out in one write, in
        // order: the commands a read's triggers send cost one system call
        // (a write of many separate buffers is cut into several).
        outgoing_.clear();
        for (const auto& frame : frames_) outgoing_.append(frame.bytes().data(), frame.bytes().size());
        frames_.clear();
        if (outgoing_.empty()) continue;
        auto [ec, n] =
            co_await asio::async_write(socket_, asio::buffer(outgoing_), asio::as_tuple(asio::use_awaitable));
        if (ec || n != outgoing_.size()) co_return LoopEnd::Lost;
        if (outgoing_.capacity() > kReadBufferSize) std::string().swap(outgoing_);  // after a large paste
        continue;
      }
      if (readable_) {
        readable_ = false;
        const auto end = co_await read_chunk();
        if (end != LoopEnd::Continue) co_return end;
        read_again();
        continue;
      }
      wake_.expires_at(next_deadline());
      co_await wake_.async_wait(asio::as_tuple(asio::use_awaitable));
    }
  }

  asio::awaitable<LoopEnd> read_chunk() {
    boost::system::error_code ec;
    const auto n = socket_.read_some(asio::buffer(buffer_), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) co_return LoopEnd::Continue;
    if (ec || n == 0) co_return LoopEnd::Lost;
    const std::string_view chunk(buffer_.data(), n);
    write_raw_log(chunk);

    // Past the low-water mark the runtime is the slower side: it waits for
    // none of this read's lines, so they come with their trigger work done.
    if (backlog_) text_->set_runtime_behind(backlog_->lines() >= session::ReadBacklog::kLow.lines);
    auto& answers = machine_.answers();
    answers.clear();
    machine_.feed(chunk, bridge_);
    if (bridge_.finished()) co_return LoopEnd::RuntimeGone;
    bool answers_lost = false;
    if (!answers.empty()) {
      auto [write_ec, written] = co_await asio::async_write(socket_, asio::buffer(answers),
                                                            asio::as_tuple(asio::use_awaitable));
      answers_lost = write_ec || written == 0;
    }
    // The chunk's text is the server's last word when the answer could not
    // be written (a "Goodbye" without a line end): show it before the loss.
    text_->end_of_read();
    if (text_->finished()) co_return LoopEnd::RuntimeGone;
    const auto tally = text_->take_tally();
    if (on_connect_) note_for_on_connect(tally);
    RuntimeAction::ReadBatchEnd batch_end;
    if (backlog_) batch_end.ticket = backlog_->add(tally.lines, n);
    if (!post(std::move(batch_end))) co_return LoopEnd::RuntimeGone;
    co_return answers_lost ? LoopEnd::Lost : LoopEnd::Continue;
  }

  void arm_read_wait() {
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](const boost::system::error_code&) {
      self->readable_ = true;
      self->wake();
    });
  }

  // The raw log is written straight to the file at each read (reads are up
  // to 64 KiB), so a crash loses nothing already received. Owner-only: it
  // holds whatever the server sent, echoed passwords included.
  void open_raw_log() {
    if (!raw_log_path_) return;
    raw_log_fd_ = ::open(raw_log_path_->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (raw_log_fd_ < 0) {
      log()->warn("Failed to create raw log {}: {}", korvel::display_path(*raw_log_path_),
                  korvel::error_from_errno(errno).message());
    }
  }

  void write_raw_log(std::string_view chunk) {
    if (raw_log_fd_ < 0) return;
    while (!chunk.empty()) {
      const ssize_t n = ::write(raw_log_fd_, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        log()->warn("Raw log write failed; disabling the raw log: {}", korvel::error_from_errno(errno).message());
        close_raw_log();
        return;
      }
      chunk.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void close_raw_log() {
    if (raw_log_fd_ < 0) return;
    if (::close(raw_log_fd_) != 0) log()->warn("Failed to close raw log: {}", korvel::error_from_errno(errno).message());
    raw_log_fd_ = -1;
  }

  void close_socket() {
    boost::system::error_code ignored;
    socket_.close(ignored);
  }

  // Always last: empty the slot before closing the queue, so a frame that
  // `write_frame` managed to queue always reached an open queue.
  void clean_up() {
    {
      std::unique_lock lock(writer_slot_->mutex);
      writer_slot_->sender.reset();
    }
    queue_->close_and_drop();
    queue_.reset();
    // A paused read's resume posts to this task's executor, which may be
    // gone by the time the interface lets go of the last read.
    if (backlog_) backlog_->cancel_resume(this);
    server_echo_->set(task_number_, false);
    close_raw_log();
    close_socket();
  }

  asio::any_io_executor executor_;
  std::string host_;
  std::uint16_t port_;
  std::string address_;
  std::optional<std::filesystem::path> raw_log_path_;
  session::ActionSender runtime_;
  std::shared_ptr<detail::WriterSlot> writer_slot_;
  std::optional<Connection::OnConnect> on_connect_;
  std::shared_ptr<detail::ShutdownSignal> shutdown_;
  std::shared_ptr<detail::ServerEcho> server_echo_;
  std::shared_ptr<session::ReadBacklog> backlog_;
  std::uint64_t task_number_;
  std::unique_ptr<TextProcessor> text_;
  TelnetBridge bridge_;
  TelnetMachine machine_;
  std::shared_ptr<detail::OutboundQueue> queue_;
  tcp::resolver resolver_;
  tcp::socket socket_;
  asio::steady_timer wake_;
  std::deque<OutboundFrame> frames_;
  std::string outgoing_;
  std::vector<char> buffer_;
  int raw_log_fd_ = -1;
  bool connecting_ = false;
  bool readable_ = false;
  bool runtime_gone_ = false;
  bool paused_ = false;
  bool resume_ready_ = false;
  Clock::time_point on_connect_limit_ = Clock::time_point::max();
  std::optional<Clock::time_point> quiet_until_;
  // The login sent a line already; the echo state the hook last saw.
  bool login_started_ = false;
  bool echo_at_login_step_ = false;
};

}  // namespace

bool detail::OutboundQueue::push(OutboundFrame frame, bool wake) {
  {
    std::lock_guard lock(mutex);
    if (closed) return false;
    frames.push_back(std::move(frame));
    // A wake-up already on its way takes this frame too.
    if (!wake || wake_posted) return true;
    wake_posted = true;
  }
  post_wake();
  return true;
}

void detail::OutboundQueue::flush() {
  {
    std::lock_guard lock(mutex);
    if (closed || frames.empty() || wake_posted) return;
    wake_posted = true;
  }
  post_wake();
}

void detail::OutboundQueue::post_wake() {
  asio::post(executor, [task = task] {
    if (auto t = task.lock()) t->wake();
  });
}

void detail::ShutdownSignal::fire() {
  if (fired.exchange(true)) return;
  asio::post(executor, [task = task] {
    if (auto t = task.lock()) t->on_shutdown();
  });
}

Connection::Connection(asio::any_io_executor executor, session::ActionSender runtime,
                       std::shared_ptr<const std::atomic<bool>> raw_capture,
                       std::shared_ptr<session::ReadBacklog> backlog,
                       std::shared_ptr<const session::ScanAhead> scan_ahead,
                       std::shared_ptr<session::LogHandover> log_handover)
    : executor_(std::move(executor)),
      runtime_(std::move(runtime)),
      raw_capture_(std::move(raw_capture)),
      backlog_(std::move(backlog)),
      scan_ahead_(std::move(scan_ahead)),
      log_handover_(std::move(log_handover)),
      writer_slot_(std::make_shared<detail::WriterSlot>()),
      server_echo_(std::make_shared<detail::ServerEcho>()) {}

Connection::~Connection() { disconnect(); }

void Connection::on_connect(OnConnect callback) { on_connect_ = std::move(callback); }

void Connection::connect(const std::string& host, std::uint16_t port, std::optional<std::filesystem::path> raw_log) {
  if (shutdown_) shutdown_->fire();
  shutdown_ = std::make_shared<detail::ShutdownSignal>(executor_);
  writer_slot_ = std::make_shared<detail::WriterSlot>();
  const auto task_number = server_echo_->current_task.fetch_add(1) + 1;
  server_echo_->echoes.store(false);

  ConnectionTask::Params params;
  params.executor = executor_;
  params.host = host;
  params.port = port;
  params.raw_log_path = std::move(raw_log);
  params.runtime = runtime_;
  params.raw_capture = raw_capture_;
  params.writer_slot = writer_slot_;
  params.on_connect = std::move(on_connect_);
  on_connect_.reset();
  params.shutdown = shutdown_;
  params.server_echo = server_echo_;
  params.backlog = backlog_;
  params.scan_ahead = scan_ahead_;
  params.log_handover = log_handover_;
  params.task_number = task_number;
  auto task = std::make_shared<ConnectionTask>(std::move(params));
  shutdown_->task = task;
  asio::co_spawn(executor_, ConnectionTask::run(std::move(task)), asio::detached);
}

void Connection::disconnect() {
  if (!shutdown_) return;
  shutdown_->fire();
  shutdown_.reset();
}

Status Connection::write_frame(OutboundFrame frame) { return push_frame(std::move(frame), true); }

Status Connection::queue_frame(OutboundFrame frame) { return push_frame(std::move(frame), false); }

Status Connection::push_frame(OutboundFrame frame, bool wake) {
  auto slot = writer_slot_;
  std::shared_lock lock(slot->mutex);
  if (!slot->sender) return make_error("Socket no longer exists");
  auto queue = slot->sender->lock();
  if (!queue || !queue->push(std::move(frame), wake)) return make_error("Socket tx is not upgradeable");
  return {};
}

void Connection::flush_frames() {
  auto slot = writer_slot_;
  std::shared_lock lock(slot->mutex);
  if (!slot->sender) return;
  if (auto queue = slot->sender->lock()) queue->flush();
}

std::shared_ptr<const std::atomic<bool>> Connection::server_echoes() const {
  return std::shared_ptr<const std::atomic<bool>>(server_echo_, &server_echo_->echoes);
}

}  // namespace korvel::telnet
