#include "core/runtime/action_loop.h"

#include <optional>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/log.h"
#include "base/sync/channel_await.h"
#include "core/engine/script_engine.h"
#include "core/runtime/dispatch.h"
#include "core/runtime/map_loading.h"

namespace korvel::runtime {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_core::session::runtime");
  return l;
}

}  // namespace

bool show_result(Inner& inner, const Result<session::ActionResult>& result) {
  if (!result) {
    const std::string text = fmt::format("Error in runtime: {}", result.error().full());
    log()->warn("{}", text);
    inner.output.echo_str_sync(text);
    return true;
  }
  if (const auto* message = result->get_if<session::ActionResult::Message>()) {
    inner.output.echo_str_sync(message->text);
    return true;
  }
  return false;
}

namespace {

asio::awaitable<void> flush(Inner& inner, std::string_view failure_format) {
  if (auto st = co_await inner.flush_and_deliver(); !st) {
    log()->warn(fmt::runtime(failure_format), st.error().full());
  }
}

void report_event_loop_error(Inner& inner, const Error& error) {
  log()->warn("Error in script engine event loop: {}", error.full());
  inner.output.echo_warn_str_sync(engine::format_script_error(error));
}

void drive_event_loop_at_start(Inner& inner) {
  for (int i = 0; i < kEventLoopPolls; ++i) {
    auto poll = inner.engine->poll_event_loop();
    if (poll.state == engine::EventLoopPoll::State::Pending) return;
    if (poll.state == engine::EventLoopPoll::State::Failed && poll.error) report_event_loop_error(inner, *poll.error);
  }
}

void drive_event_loop_in_turn(Inner& inner, int& polls) {
  while (polls < kEventLoopPolls) {
    auto poll = inner.engine->poll_event_loop();
    if (poll.state == engine::EventLoopPoll::State::Pending) return;
    if (poll.state == engine::EventLoopPoll::State::Failed) {
      if (poll.error) report_event_loop_error(inner, *poll.error);
      return;
    }
    ++polls;
  }
}

// Actions scripts queued outside any action go to the back of the queue.
void requeue_script_actions(Inner& inner) {
  while (!inner.pending_actions->empty()) {
    session::RuntimeAction action = std::move(inner.pending_actions->front());
    inner.pending_actions->pop_front();
    if (!inner.own_sender.try_send(std::move(action))) {
      log()->warn("Dropping async script action: runtime channel closed");
    }
  }
}

// Puts what an action queued and then what it returned ahead of every
// follow-up already waiting. The frame is a stack whose top runs next, so
// they go on in reverse order.
void push_follow_ups(Inner& inner, std::vector<session::RuntimeAction>* returned, std::vector<session::RuntimeAction>& frame) {
  if (returned != nullptr) {
    for (auto it = returned->rbegin(); it != returned->rend(); ++it) frame.push_back(std::move(*it));
  }
  auto& queued = *inner.pending_actions;
  for (auto it = queued.rbegin(); it != queued.rend(); ++it) frame.push_back(std::move(*it));
  queued.clear();
}

// Whether the connection is inside a read: its line actions come before
// the read's end.
void note_read(const session::RuntimeAction& action, bool& read_open) {
  if (action.is<session::RuntimeAction::IncomingLine>() || action.is<session::RuntimeAction::PartialLine>()) {
    read_open = true;
  } else if (action.is<session::RuntimeAction::ReadBatchEnd>() || action.is<session::RuntimeAction::Disconnected>()) {
    read_open = false;
  }
}

}  // namespace

asio::awaitable<RunOutcome> run(Inner& inner) {
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer wake(executor);
  auto next_tick = Clock::now();  // the first tick is due at once

  // Logs "Failed to start session logging: {}" itself when the file cannot
  // be opened; the session then runs without a log. After a reload the
  // file of the run before goes on, unless the settings switched it off.
  inner.log.set_log_enabled(inner.logging_enabled);
  log()->info("Session [{}, {} - {}] Started", inner.id, *inner.server, *inner.character);
  drive_event_loop_at_start(inner);
  // Started before the scripts were built, unless this runtime was built
  // without its thread; their report comes back as an action.
  start_session_maps_once(inner);
  co_await flush(inner, "Failed to flush start-up buffer updates: {}");
  session::SessionEvent event = session::SessionEvent::RuntimeReady{inner.own_sender};
  if (auto st = co_await inner.deliver(std::move(event)); !st) {
    log()->error("Failed to send runtime ready event: {}", st.error().full());
  }
  log()->info("Starting session event loop");

  // Follow-ups waiting to run, depth first: an action's follow-ups run
  // before those of earlier actions, and all of them before the next action
  // from the channel. The last element runs next; the vector keeps its room,
  // so a line and its routing cost no allocation here.
  std::vector<session::RuntimeAction> frame;
  session::RuntimeAction action;
  // The connection has posted lines of a read whose end it has not posted
  // yet: the rest of the read follows at once.
  bool read_open = false;

  for (;;) {
    int polls = 0;
    drive_event_loop_in_turn(inner, polls);
    requeue_script_actions(inner);
    inner.flush_session_store();

    // An action from the channel is handled where it lies in the channel's
    // batch, and dropped from there once handled.
    session::RuntimeAction* received = frame.empty() ? inner.actions.next() : nullptr;
    session::RuntimeAction* current = &action;
    if (!frame.empty()) {
      action = std::move(frame.back());
      frame.pop_back();
    } else if (received != nullptr) {
      current = received;
      note_read(*current, read_open);
      // The connection's thread made the next line: it reaches this core's
      // cache while this action runs.
      if (const auto* next = inner.actions.peek_following()) {
        if (const auto* line = next->get_if<session::RuntimeAction::IncomingLine>()) lines::prefetch(line->line);
      }
      inner.drain_point_bookkeeping();
    } else {
      inner.drain_point_bookkeeping();
      co_await flush(inner, "Failed to flush buffered output before idle: {}");

      // Idle: the first of an action, the wake-up deadline and the tick.
      auto due = next_tick;
      if (inner.wake_deadline && *inner.wake_deadline < due) due = *inner.wake_deadline;
      if (auto timer = inner.engine->next_timer_deadline(); timer && *timer < due) due = *timer;
      if (read_open) {
        // In the middle of a read the next lines come within microseconds:
        // waking for each would cost more than handling it. A short nap
        // lets them gather and takes them as one batch; a read that never
        // ends (the connection went) is waited for once.
        read_open = false;
        const auto now = Clock::now();
        if (now + kReadGap < due) due = now + kReadGap;
        if (now < due) {
          wake.expires_at(due);
          co_await wake.async_wait(asio::as_tuple(asio::use_awaitable));
        }
      } else if (Clock::now() < due && inner.actions.empty()) {
        release_unused_functions(inner);
        inner.engine->idle();
        wake.expires_at(due);
        // The timer's cancellation is an error code, not an exception.
        co_await (sync::wait(inner.actions) || wake.async_wait(asio::as_tuple(asio::use_awaitable)));
      }
      const auto now = Clock::now();
      inner.log.flush_if_due();
      if (now >= next_tick) {
        note_map_write_problem(inner);
        // Missed ticks are delayed, not bunched.
        next_tick = now - next_tick > kTickPeriod ? now + kTickPeriod : next_tick + kTickPeriod;
      }
      received = inner.actions.next();
      if (received == nullptr) continue;  // deadline or tick: next turn
      current = received;
      note_read(*current, read_open);
    }

    // Game lines and echoes never wait: they skip the coroutine frame.
    std::optional<Result<session::ActionResult>> handled = handle_action_at_once(inner, *current);
    if (!handled) {
      Result<session::ActionResult> awaited = co_await handle_action(inner, std::move(*current));
      handled.emplace(std::move(awaited));
    }
    if (received != nullptr) inner.actions.pop();
    Result<session::ActionResult>& result = *handled;
    std::vector<session::RuntimeAction>* returned = nullptr;
    if (!show_result(inner, result)) {
      if (result->is<session::ActionResult::Reload>()) co_return RunOutcome::Reload;
      if (result->is<session::ActionResult::Shutdown>()) {
        log()->info("Session [{}, {} - {}] Closing", inner.id, *inner.server, *inner.character);
        co_return RunOutcome::Shutdown;
      }
      if (auto* more = result->get_if<session::ActionResult::FollowUps>()) returned = &more->actions;
    }

    if (inner.output.pending_count() >= kFlushThreshold) {
      co_await flush(inner, "Failed to flush storm-threshold buffer updates: {}");
    }

    push_follow_ups(inner, returned, frame);
  }
}

}  // namespace korvel::runtime
