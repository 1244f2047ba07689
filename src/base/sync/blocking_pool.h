#pragma once

// Threads for file work that coroutines await. A session's runtime and map
// threads each run one io_context; a read, a parse or an fsync done there
// would hold up everything else queued on it, so it goes to this pool and
// the coroutine resumes on its own executor with the result.

#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace korvel::sync {

// Shared by the whole process; its threads end at exit.
boost::asio::thread_pool& blocking_pool();

// Runs `work` on `executor` (the pool, or a strand of it to keep jobs in
// order and apart) and hands back what it returned. An exception that
// `work` throws comes out of the co_await.
//
// Build the call in a statement of its own and co_await what it returned:
// GCC 12 destroys the captures of a lambda made inside a co_await
// expression twice (its bug 100611).
template <class Executor, class F>
boost::asio::awaitable<std::invoke_result_t<F&>> run_blocking(Executor executor, F work) {
  using R = std::invoke_result_t<F&>;
  return boost::asio::co_spawn(
      std::move(executor), [w = std::move(work)]() mutable -> boost::asio::awaitable<R> { co_return w(); },
      boost::asio::use_awaitable);
}

}  // namespace korvel::sync
