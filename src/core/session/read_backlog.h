#pragma once

// What the connection has read and posted to the session runtime that the
// runtime has not yet worked through. The connection stops reading the
// socket while it is above a high-water mark and starts again once the
// runtime has brought it down to a low-water mark, so a server that floods
// the session is slowed by TCP instead of filling the client's memory.
//
// Each read is counted as one `ReadTicket`, carried by the read's
// `ReadBatchEnd` (the runtime handles it after the read's lines) and then by
// the buffer-update batch that ends with them, so a read is released once
// the interface has taken its lines. Thread-safe; the resume callback runs
// on the thread that released the ticket.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace korvel::session {

class ReadBacklog;

// One read still held by the runtime; releases it when destroyed.
class ReadTicket {
 public:
  ReadTicket(std::shared_ptr<ReadBacklog> backlog, std::size_t lines, std::size_t bytes)
      : backlog_(std::move(backlog)), lines_(lines), bytes_(bytes) {}
  ~ReadTicket();
  ReadTicket(const ReadTicket&) = delete;
  ReadTicket& operator=(const ReadTicket&) = delete;

 private:
  std::shared_ptr<ReadBacklog> backlog_;
  std::size_t lines_;
  std::size_t bytes_;
};

class ReadBacklog : public std::enable_shared_from_this<ReadBacklog> {
 public:
  struct Marks {
    std::size_t lines = 0;
    std::size_t bytes = 0;
  };
  // About a hundred full reads of short lines: enough that a fast runtime
  // never waits for the socket, small next to the flood it holds back.
  static constexpr Marks kHigh{16'384, 8 * 1024 * 1024};
  static constexpr Marks kLow{4'096, 2 * 1024 * 1024};

  explicit ReadBacklog(Marks high = kHigh, Marks low = kLow) : high_(high), low_(low) {}

  // Counts one read of `bytes` bytes that posted `lines` line actions.
  std::shared_ptr<ReadTicket> add(std::size_t lines, std::size_t bytes);

  // True when the reader must stop: the backlog reached a high-water mark.
  // `resume` is then called once, when releases have brought it down to
  // both low-water marks (at once when that is already so).
  // `reader`: who paused, for `cancel_resume`.
  bool pause_if_full(std::function<void()> resume, const void* reader = nullptr);
  // Drops the waiting `resume` of `reader` unrun, and waits for one being run
  // by a release on another thread: afterwards none of its runs, so whatever
  // it would reach (the reader's executor) may go. Another reader's is kept.
  void cancel_resume(const void* reader);

  std::size_t lines() const;
  std::size_t bytes() const;

 private:
  friend class ReadTicket;
  void release(std::size_t lines, std::size_t bytes);

  const Marks high_;
  const Marks low_;
  mutable std::mutex mutex_;
  // Held while a release runs `resume`; taken before `mutex_`.
  std::mutex resuming_;
  std::size_t lines_ = 0;
  std::size_t bytes_ = 0;
  std::function<void()> resume_;
  const void* resume_reader_ = nullptr;
};

}  // namespace korvel::session
