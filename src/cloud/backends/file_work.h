#pragma once

// The back-ends' file work: one job at a time on the blocking pool (or on a
// strand of it), its CloudResult handed back to the awaiting coroutine.

#include <exception>
#include <type_traits>
#include <utility>

#include "base/sync/blocking_pool.h"
#include "cloud/api/cloud_error.h"

namespace korvel::backends {

// `job` returns a CloudResult; one that throws fails with
// CloudError::Internal carrying what it threw.
template <class Executor, class Job>
boost::asio::awaitable<std::invoke_result_t<Job&>> file_work(Executor executor, Job job) {
  using R = std::invoke_result_t<Job&>;
  return sync::run_blocking(std::move(executor), [job = std::move(job)]() mutable -> R {
    try {
      return job();
    } catch (const std::exception& e) {
      return R(cloud::api::CloudError::Internal{e.what()});
    }
  });
}

}  // namespace korvel::backends
