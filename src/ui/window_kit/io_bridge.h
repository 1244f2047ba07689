#pragma once

// The one bridge between Asio and Qt: runs the awaited effects of tasks on
// an I/O thread of the application's own and brings their messages back to
// the user-interface thread.
//
// Who owns what:
// - The user-interface thread calls every member and owns the list of live
//   calls and their windows. A result is delivered there, through a queued
//   call, only while its call is still live: a call whose window closed (or
//   whose bridge went) has its late result dropped.
// - The I/O thread runs the coroutines and owns their cancellation signals;
//   a window's close reaches them as a post to that thread, which emits the
//   signal of each of its calls.
// The destructor cancels every call and joins the I/O thread, which first
// lets the cancelled calls end (the clients end a cancelled request at once)
// within a grace period: a call that ignores its cancellation is stopped
// then, so it never holds the program's exit.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "ui/window_kit/task.h"

class QObject;

namespace korvel::ui::window_kit {

class IoBridge {
 public:
  static constexpr std::chrono::milliseconds kExitGrace{2000};

  explicit IoBridge(std::chrono::milliseconds grace = kExitGrace);
  ~IoBridge();
  IoBridge(const IoBridge&) = delete;
  IoBridge& operator=(const IoBridge&) = delete;

  // Starts the effect; its message, if it has one, goes to `deliver` on this
  // thread.
  template <class M>
  void start(typename Task<M>::Await effect, std::function<void(M)> deliver) {
    start_call(effect.owner, [begin = std::move(effect.start), deliver = std::move(deliver)](
                                 const IoCall& io, std::function<void(std::function<void()>)> finish) {
      begin(io, [finish = std::move(finish), deliver](std::optional<M> message) {
        if (!message) return finish({});
        finish([deliver, m = std::make_shared<M>(std::move(*message))] { deliver(std::move(*m)); });
      });
    });
  }

  // Cancels the calls of that window; their results are dropped.
  void window_closed(WindowId id);

  // Calls started and not yet delivered, dropped or cancelled.
  [[nodiscard]] std::size_t live_calls() const { return live_.size(); }

 private:
  struct Io;
  // `finish` is called once, on the I/O thread, with what to run on this
  // thread (nothing, when the call has no message).
  using Begin = std::function<void(const IoCall&, std::function<void(std::function<void()>)> finish)>;
  void start_call(WindowId owner, Begin begin);

  std::chrono::milliseconds grace_;
  std::unique_ptr<QObject> context_;  // the queued deliveries' receiver; they go with it
  std::map<std::uint64_t, WindowId> live_;
  std::uint64_t next_call_ = 1;
  std::unique_ptr<Io> io_;
};

}  // namespace korvel::ui::window_kit
