#pragma once

// The builder of the awaitable effect: a task that runs a client call (a
// coroutine of the cloud, registry or HTTP clients) on the application's I/O
// thread and brings its result back as a message. Include it only where such
// tasks are built; it brings Asio with it.
//
//   return awaited<Message>(window, [api] { return api.get<Profile>("/me"); },
//                           [](CloudResult<Profile> r) { return ProfileFetched{std::move(r)}; });

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "base/log.h"
#include "ui/window_kit/task.h"

namespace korvel::ui::window_kit {

struct IoCall {
  boost::asio::any_io_executor executor;
  // Emitted (terminal) when the window that owns the call closes.
  boost::asio::cancellation_slot slot;
};

namespace detail {

template <class A>
struct AwaitableValue;
template <class T>
struct AwaitableValue<boost::asio::awaitable<T>> {
  using type = T;
};

}  // namespace detail

// `call` makes the coroutine on the I/O thread; it is kept until the call
// ends, so a coroutine lambda may keep what it needs in its captures (the
// clients are cheap to copy, their connection pool shared). `to_message`
// turns the coroutine's result, failures included, into the message; it
// runs on the I/O thread too.
template <class M, class Call, class ToMessage>
Task<M> awaited(WindowId owner, Call call, ToMessage to_message) {
  using T = typename detail::AwaitableValue<std::invoke_result_t<Call&>>::type;
  static_assert(!std::is_void_v<T>, "an awaited call ends with a result for its message");
  return Task<M>::await(owner, [held = std::make_shared<Call>(std::move(call)), to_message = std::move(to_message)](
                                   const IoCall& io, std::function<void(std::optional<M>)> done) {
    boost::asio::co_spawn(
        io.executor, (*held)(),
        boost::asio::bind_cancellation_slot(
            io.slot, [done = std::move(done), to_message, held](std::exception_ptr failure, T value) {
              if (!failure) return done(to_message(std::move(value)));
              // A cancelled coroutine that awaits again ends with
              // operation_aborted; the clients report their own failures as
              // results, so anything else is a fault worth a line.
              try {
                std::rethrow_exception(failure);
              } catch (const boost::system::system_error& e) {
                if (e.code() != boost::asio::error::operation_aborted) {
                  logger("korvel_ui::window_kit")->error("an awaited call failed: {}", e.what());
                }
              } catch (const std::exception& e) {
                logger("korvel_ui::window_kit")->error("an awaited call failed: {}", e.what());
              } catch (...) {
                logger("korvel_ui::window_kit")->error("an awaited call failed with a non-standard exception");
              }
              done(std::nullopt);
            }));
  });
}

}  // namespace korvel::ui::window_kit
