#pragma once

// Runs a coroutine of the cloud clients to its end on an io_context of the
// calling thread, as a session's runtime thread would await it.

#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace korvel::test {

template <class T>
T run_awaitable(boost::asio::awaitable<T> operation) {
  boost::asio::io_context io;
  auto result = boost::asio::co_spawn(io, std::move(operation), boost::asio::use_future);
  io.run();
  return result.get();
}

}  // namespace korvel::test
