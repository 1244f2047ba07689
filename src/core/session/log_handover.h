#pragma once

// What ties the session log to the session's network side. The runtime
// writes the log from what the user saw; the lines the network side posted
// that have not reached the runtime's log yet wait here. When the runtime is stuck
// (its script inside work the engine cannot interrupt) the log is handed
// over: its buffer goes out, then the waiting lines, and from then on the
// network side writes each line the server sends straight to the file,
// whatever the runtime's thread does.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/lines/styled_line.h"

namespace korvel::session {

class LogHandover {
 public:
  // The log file's writer (the runtime's session log). Its calls come
  // under the handover's lock, which it also holds for its own work.
  class Writer {
   public:
    virtual ~Writer() = default;
    // Once: the buffer written out, then `text` (the waiting lines, each
    // ended by a line feed) and no more writes of the runtime's own.
    virtual void take_over(std::string_view text) = 0;
    // After it: text the server sent, written out at once.
    virtual void write_through(std::string_view text) = 0;
  };

  // The lock the writer holds for all its work, so the handover never
  // meets it half done. Recursive: the writer's calls nest. The network
  // side's posts take it only once the log is handed over: before that they
  // gather without a lock and are published under a lock of their own once
  // a read, so a line posted never waits for the writer's work on the lines
  // before it.
  std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(mutex_); }
  void attach(Writer* writer);
  void detach(Writer* writer);

  // The network side, for each line action it posts to the runtime, before
  // posting it: the open part of a line, a complete line (or the rest of an
  // open one), and the open line withdrawn. Only one thread posts. The
  // posts of a read are gathered without a lock and handed in together by
  // `publish`, which the network side calls at the end of each read; a
  // take-over meanwhile gets them there.
  void posted_partial(const lines::SharedStyledLine& line);
  void posted_line(const lines::SharedStyledLine& line);
  void posted_restart();
  void publish();
  // The runtime, for each line posted, in the order posted: the line went
  // to the output (or was dropped). Takes no lock: only a count the
  // runtime reads back in `logged`, so the network side's posts never wait
  // on a line routed.
  // The runtime's thread is the count's only writer: a plain increment, no
  // locked one, on a cache line of its own, away from what the network side
  // writes for every line it posts.
  void routed() { routed_.store(routed_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
  // The runtime's log: everything routed so far is in its buffer.
  void logged();

  // The runtime is stuck: the log is the network side's from now on. Any
  // thread; once.
  void take_over();
  bool taken_over() const;

 private:
  enum class Kind : std::uint8_t { Partial, Line, Restart };
  struct Posted {
    Kind kind;
    lines::SharedStyledLine line;
  };
  void post(Kind kind, const lines::SharedStyledLine& line);
  // After the take-over: `posted` written out, under the writer's lock.
  void write_through(const Posted& posted);

  // The writer's lock, then `waiting_mutex_`: taken in that order only.
  mutable std::recursive_mutex mutex_;
  Writer* writer_ = nullptr;
  // After the take-over: the open part of the line the server is sending.
  std::string open_;
  alignas(64) mutable std::mutex waiting_mutex_;
  // Published and not in the runtime's log yet; bounded by the read
  // backlog, past which the connection stops reading. Under
  // `waiting_mutex_`, as are the two counts.
  std::deque<Posted> waiting_;
  // Posts the runtime's log took before they were published: the first
  // ones of the next publication, left out of it.
  std::size_t owed_ = 0;
  // Posts the runtime's log took, in all.
  std::size_t taken_ = 0;
  // Set once, under both locks; `handed_over_` follows it, for the network
  // side to read without a lock.
  bool taken_over_ = false;
  std::atomic<bool> handed_over_{false};
  // The network side's own: the posts not published yet, and the count of
  // all posts, which the runtime reads (a line routed is counted only once
  // posted, see `logged`).
  alignas(64) std::vector<Posted> gathered_;
  std::atomic<std::size_t> posted_{0};
  alignas(64) std::atomic<std::size_t> routed_{0};
  char routed_room_[64 - sizeof(std::atomic<std::size_t>)] = {};
};

}  // namespace korvel::session
