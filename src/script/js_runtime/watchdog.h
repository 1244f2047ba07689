#pragma once

// Bounds how long a runtime's JavaScript may run: a call that is still
// running when its limit passes is ended with V8's TerminateExecution. The
// watched thread only stores atomics when a call starts and ends, so calls
// into small handlers stay cheap; the watchdog's own thread sleeps until the
// deadline of the call in progress, or until a call begins while it idles.
//
// Some of V8's builtins cannot be interrupted (a search through an array
// of 2^32 holes): a stretch still running a while after it was terminated
// is reported once as unresponsive, so the session can be given up on.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace v8 {
class Isolate;
}

namespace korvel::script::js_runtime {

class Watchdog {
 public:
  using Clock = std::chrono::steady_clock;
  // How long a terminated stretch may go on before it is unresponsive.
  static constexpr std::chrono::milliseconds kUnresponsiveAfter{3000};

  explicit Watchdog(v8::Isolate* isolate, std::chrono::milliseconds unresponsive_after = kUnresponsiveAfter);
  // Joins the thread; call before the isolate is disposed.
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Starts watching one stretch of work with the given limit.
  void arm(std::chrono::milliseconds limit);
  // Ends it. True when the watchdog terminated it; the termination is then
  // cancelled, so the isolate runs the next call normally.
  bool disarm();
  // Called on the watchdog's thread when a terminated stretch has not
  // ended within the grace; set before the first arm.
  void set_unresponsive_handler(std::function<void()> handler);

 private:
  void run();

  v8::Isolate* isolate_;
  std::chrono::milliseconds unresponsive_after_;
  std::function<void()> on_unresponsive_;
  // Bit 0: armed; bit 1: the watchdog is terminating this stretch; the rest
  // counts stretches, so a stale deadline never ends a newer one.
  std::atomic<std::uint64_t> state_{0};
  std::atomic<std::int64_t> deadline_ns_{0};
  std::atomic<bool> fired_{false};
  std::atomic<bool> idle_{true};
  // The deadline the thread sleeps until; a call with an earlier one wakes it.
  std::atomic<std::int64_t> sleeping_until_ns_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace korvel::script::js_runtime
